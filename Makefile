# Quillo SFX: the two commands of the README, and a few more for developers.
#
#   make demo    build everything and show it (scripts/demo.sh)
#   make test    build the host, win32, asan and fuzz trees and run all tests
#
#   make test-host | test-win32 | test-asan | test-fuzz   one tree only
#   make build   build host and win32 without testing
#   make bench   build and run the benchmarks (build/host)
#   make bench-codecs | bench-installers   jox beside its peers (docs/performance.md)
#   make fuzz-long   every fuzz target for FUZZ_TIME s on FUZZ_JOBS workers
#   make bounds  measure memory and time on hostile archives (scripts/bounds.sh)
#   make stop-wine   end a Wine environment left running by hand
#   make clean   remove build/
#
# Every target first runs scripts/bootstrap.sh (it installs what is missing,
# as root, and takes well under a second when nothing is).
# JOBS=N sets the parallelism (default: all cores); V=1 shows every step.

SHELL := /bin/bash
.DEFAULT_GOAL := help
.NOTPARALLEL:
.PHONY: help bootstrap demo test test-host test-win32 test-asan test-fuzz build bench bench-codecs bench-installers fuzz-long bounds stop-wine clean

help:
	@sed -n '3,18p' Makefile | sed 's/^# \{0,1\}//'

bootstrap:
	@scripts/bootstrap.sh

# The demo shows what was built even when a part failed to build; make still
# reports the failure.
demo: bootstrap
	@rc=0; scripts/trees.sh build host win32 || rc=1; scripts/demo.sh || rc=1; exit $$rc

test: bootstrap
	@scripts/trees.sh test host win32 asan fuzz

test-host test-win32 test-asan test-fuzz: bootstrap
	@scripts/trees.sh test $(@:test-%=%)

build: bootstrap
	@scripts/trees.sh build host win32

bench: bootstrap
	@scripts/trees.sh build host
	@scripts/bench.sh

# Not part of test: minutes each; they write their tables into docs/performance.md.
bench-codecs: bootstrap
	@scripts/trees.sh build host
	@bench/codecs.sh $(BENCH_ARGS)

bench-installers: bootstrap
	@scripts/trees.sh build host win32
	@bench/installers.sh $(BENCH_ARGS)

# Not part of test: runs for hours (docs/testing.md, scripts/fuzz-long).
fuzz-long: bootstrap
	@scripts/trees.sh build fuzz
	@scripts/fuzz-long

# Not part of test: minutes (docs/testing.md, scripts/bounds.sh).
bounds: bootstrap
	@scripts/trees.sh build host
	@scripts/bounds.sh $(BOUNDS_ARGS)

stop-wine:
	@scripts/wine-run --dir build/win32/wine --stop

clean:
	@-scripts/wine-run --dir build/win32/wine --stop
	rm -rf build
