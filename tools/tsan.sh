#!/bin/sh
# Builds the tests that run threads with ThreadSanitizer and runs them; any
# report fails the run. tools/test.sh calls it after the AddressSanitizer run
# on machines with four cores or more.
set -eu
cd "$(dirname "$0")/.."
. tools/ccache-env.sh

# The tests that run threads (the processor, the port-handler link, the
# library's transfers and the probes under load), in a build of their own:
# no plug-ins, no benchmarks.
cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DDULOX_TSAN=ON \
    -DDULOX_BUILD_PLUGINS=OFF -DDULOX_BUILD_BENCHMARKS=OFF
cmake --build build-tsan -j "$(nproc)" --target dulox_tests dulox_librarian_tests dulox_porthandler_tests dulox_gui_thread_tests

# Every report is written to a file of its own under build-tsan/reports, so a
# report from a child process the test does not wait for, or from a run that
# was repeated, still fails the step. A report also ends the process with exit
# code 66. A test that fails without a report gets one more run: the build runs
# several times slower, and a time limit a test sets for the AddressSanitizer
# build can pass by on a busy machine; a second failure fails the step.
# Left out: the picture tests (no threads of their own), the two tests that
# assert a time limit (ThreadSanitizer runs several times slower) and the
# 300-round editor probe, which takes more than 12 minutes at this speed; a
# lighter run of it belongs here.
log=build-tsan/tsan-ctest.log
reports="$PWD/build-tsan/reports"
rm -rf "$reports"
mkdir -p "$reports"
status=0
(
    unset ASAN_OPTIONS UBSAN_OPTIONS
    export TSAN_OPTIONS="halt_on_error=1 exitcode=66 second_deadlock_stack=1 suppressions=$PWD/tools/tsan-suppressions.txt log_path=$reports/tsan"
    ctest --test-dir build-tsan --output-on-failure -j "$(nproc)" --timeout 600 --repeat until-pass:2 \
        -E "Pictures|EditorsComeAndGo|EndsAtTheFirstKeepAliveNobodyReceives|TheConstructorIsBackWithinASecond" --output-log "$PWD/$log"
) || status=$?

found=$(grep -l -E "(WARNING|ERROR): ThreadSanitizer" "$reports"/tsan.* 2>/dev/null || true)
if [ -n "$found" ] || grep -q "WARNING: ThreadSanitizer" "$log"; then
    echo "ThreadSanitizer reported (the reports are in $reports):"
    for f in $found; do
        grep "SUMMARY: ThreadSanitizer" "$f" || true
    done | sort | uniq -c
    for f in $found; do
        echo "== $f"
        head -n 60 "$f"
    done
    exit 1
fi

exit "$status"
