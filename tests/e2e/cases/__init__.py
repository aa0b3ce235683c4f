"""The e2e cases, one module per area; each registers its cases on import."""
