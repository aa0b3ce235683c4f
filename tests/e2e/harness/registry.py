"""The table of e2e cases: each case is a function registered under a name.

A case that needs a module feature that does not work yet is registered with
pending="why": CMake adds it to ctest as DISABLED, so it is listed but never
counted as passing, and `e2e.py --pending NAME` still runs it by hand.
"""
import dataclasses
from typing import Callable


class Skip(Exception):
    """The case cannot run on this machine (exit code 77, ctest: Skipped)."""


@dataclasses.dataclass
class Case:
    name: str
    run: Callable
    timeout: int
    locks: tuple
    pending: str


CASES: dict = {}


def case(name, timeout=120, locks=(), pending=""):
    """Registers the decorated function f(ctx) as the case NAME."""
    def register(function):
        if name in CASES:
            raise ValueError(f"case {name} registered twice")
        CASES[name] = Case(name, function, timeout, tuple(locks), pending)
        return function
    return register


def table(prefix, rows, timeout=120, locks=(), pending=None):
    """Registers one case per row of a table: rows maps a suffix to the data
    handed to f(ctx, data); pending maps a suffix to its reason."""
    pending = pending or {}

    def register(function):
        for suffix, data in rows.items():
            case(f"{prefix}.{suffix}", timeout, locks, pending.get(suffix, ""))(
                lambda ctx, data=data: function(ctx, data))
        return function
    return register
