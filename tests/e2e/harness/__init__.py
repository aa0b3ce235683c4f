"""Helpers of the end-to-end installer tests (standard library only)."""
