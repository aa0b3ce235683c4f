#!/usr/bin/env python3
"""End-to-end tests of the installer module under Wine.

    e2e.py --list                      the cases: name, timeout, locks, pending
    e2e.py --config FILE CASE...       run cases (exit 0 passed, 1 failed, 77 skipped)

The win32 tree registers one ctest per case (tests/e2e/CMakeLists.txt writes
FILE: the host jox, the module, windriver, argdump, wine-run and the folders).
Each case works in WORK/CASE, which is kept for a look afterwards; the
screenshots go to the artefacts folder.
"""
import argparse
import importlib
import pkgutil
import sys
import time
import traceback
from pathlib import Path

sys.dont_write_bytecode = True
sys.path.insert(0, str(Path(__file__).resolve().parent))

from harness.registry import CASES, Skip  # noqa: E402

SKIPPED = 77


def load_cases():
    import cases
    for module in pkgutil.iter_modules(cases.__path__):
        importlib.import_module(f"cases.{module.name}")


def run_case(config, name) -> int:
    from harness.context import Context
    case = CASES[name]
    if case.pending:
        print(f"{name}: pending, not part of the ctest run: {case.pending}")
    start = time.monotonic()
    ctx = None
    try:
        ctx = Context(config, name)
        case.run(ctx)
        print(f"{name}: passed ({time.monotonic() - start:.1f} s)")
        return 0
    except Skip as reason:
        print(f"{name}: skipped: {reason}")
        return SKIPPED
    except Exception:  # noqa: BLE001 - every failure of a case is reported the same way
        traceback.print_exc(file=sys.stdout)
        where = f" (work folder {ctx.work})" if ctx else ""
        print(f"{name}: FAILED after {time.monotonic() - start:.1f} s{where}")
        return 1
    finally:
        if ctx:
            ctx.close()


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--list", action="store_true")
    parser.add_argument("--config")
    parser.add_argument("cases", nargs="*")
    args = parser.parse_args()
    load_cases()
    if args.list:
        for case in CASES.values():
            print(f"{case.name}\t{case.timeout}\t{','.join(case.locks) or '-'}\t{'pending' if case.pending else '-'}")
        return 0
    if not args.config or not args.cases:
        parser.error("give --config FILE and the cases to run")
    unknown = [n for n in args.cases if n not in CASES]
    if unknown:
        parser.error(f"unknown cases: {', '.join(unknown)}")
    codes = [run_case(args.config, name) for name in args.cases]
    return max(codes, key=lambda c: (c == 1, c))


if __name__ == "__main__":
    sys.exit(main())
