#!/usr/bin/env python3
"""measure.py: times shell commands side by side, for the bench/*.sh scripts.

    measure.py REPS NAME=COMMAND [NAME=COMMAND ...]

Runs every COMMAND (a /bin/sh command line) REPS times, the commands
interleaved (A B C, A B C, ...) so that a change of the machine's load hits
them alike. Prints one line per NAME:

    NAME median_seconds spread_seconds peak_rss_kib exit_code

spread is max - min of the runs; peak_rss is the largest resident set of the
command and everything it waited for (per run, as GNU time reports it), the
largest over the runs. A command that fails makes the line's exit code
non-zero (its times are still printed) and the script's exit code 1.
"""
import os
import subprocess
import sys
import tempfile
import time


def run_once(command, rss_file):
    # GNU time reports the peak of the command's own processes: a child of
    # this interpreter would start from the interpreter's resident size.
    start = time.perf_counter()
    code = subprocess.call(["/usr/bin/time", "-q", "-f", "%M", "-o", rss_file, "/bin/sh", "-c", command])
    seconds = time.perf_counter() - start
    try:
        rss = int(open(rss_file).read().split()[-1])
    except (OSError, ValueError, IndexError):
        rss = 0
    return seconds, rss, code


def main(argv):
    if len(argv) < 3 or not argv[1].isdigit():
        sys.stderr.write(__doc__)
        return 2
    reps = max(1, int(argv[1]))
    jobs = []
    for arg in argv[2:]:
        name, sep, command = arg.partition("=")
        if not sep:
            sys.stderr.write("measure.py: expected NAME=COMMAND, got %r\n" % arg)
            return 2
        jobs.append((name, command))
    results = {name: [] for name, _ in jobs}
    rss_file = tempfile.NamedTemporaryFile(prefix="measure-", delete=False).name
    try:
        for _ in range(reps):
            for name, command in jobs:
                results[name].append(run_once(command, rss_file))
    finally:
        os.unlink(rss_file)
    failed = 0
    for name, _ in jobs:
        runs = results[name]
        times = sorted(r[0] for r in runs)
        median = times[len(times) // 2] if len(times) % 2 else (times[len(times) // 2 - 1] + times[len(times) // 2]) / 2
        rss = max(r[1] for r in runs)
        code = next((r[2] for r in runs if r[2] != 0), 0)
        failed |= code != 0
        print("%s %.4f %.4f %d %d" % (name, median, times[-1] - times[0], rss, code))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
