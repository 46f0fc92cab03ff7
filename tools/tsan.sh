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
# report from a child process the test does not wait for still fails the
# step. A report also ends the process with exit code 66. A failing test
# fails the step: there is no second run.
# Left out: the picture tests (no threads of their own) and the tests that
# assert a time limit (ThreadSanitizer runs several times slower: the hung
# worker's one-second kill took 3.5 s here, and a second worker instance,
# timed against the first, took 20.7 s against 10.6 s on a busy machine; two
# host processes handing the instrument over, each starting a program, need
# more than the harness's minute per step at this speed on a busy machine,
# and the AddressSanitizer run holds them to it). The
# 300-round editors-come-and-go
# probe takes more than 12 minutes at this speed: it runs by itself after the
# others, bounded to two minutes of rounds.
# No test process reaches a display: DISPLAY names one no server answers.
log=build-tsan/tsan-ctest.log
reports="$PWD/build-tsan/reports"
rm -rf "$reports"
mkdir -p "$reports"
status=0
(
    unset ASAN_OPTIONS UBSAN_OPTIONS
    export DISPLAY=/dev/null/no-display:0
    export TSAN_OPTIONS="halt_on_error=1 exitcode=66 second_deadlock_stack=1 suppressions=$PWD/tools/tsan-suppressions.txt log_path=$reports/tsan"
    # The shell does not stop at a failing command inside a list that is
    # itself followed by "||": each run's status is kept by hand.
    first=0
    # A test's limit is the AddressSanitizer run's: the slowest here (a
    # reopened project with two hosts' instances) took 438-469 s at load 45
    # and ran past 600 s on a machine busier still.
    ctest --test-dir build-tsan --output-on-failure -j "$(nproc)" --timeout 900 \
        -E "Pictures|EditorsComeAndGo|EndsAtTheFirstKeepAliveNobodyReceives|TheConstructorIsBackWithinASecond|AWorkerThatHangsAsItEndsIsKilledAfterASecond|ASecondWorkerInstanceNoticesAtOnceThatItsProgramLeft|ActivePlaceAcrossHosts" \
        --output-log "$PWD/$log" || first=$?
    DULOX_LOAD_TEST_SECONDS=120 ctest --test-dir build-tsan --output-on-failure --timeout 600 \
        -R "EditorsComeAndGo" --output-log "$PWD/build-tsan/tsan-load.log" || exit $?
    exit "$first"
) || status=$?

found=$(grep -l -E "(WARNING|ERROR): ThreadSanitizer" "$reports"/tsan.* 2>/dev/null || true)
if [ -n "$found" ] || grep -q "WARNING: ThreadSanitizer" "$log" build-tsan/tsan-load.log 2>/dev/null; then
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
