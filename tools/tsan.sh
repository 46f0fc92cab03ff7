#!/bin/sh
# Builds the tests that run threads with ThreadSanitizer and runs them; any
# report fails the run. tools/test.sh calls it after the AddressSanitizer run.
set -eu
cd "$(dirname "$0")/.."
. tools/ccache-env.sh

# The tests that run threads (the processor, the port-handler link, the
# library's transfers and the probes under load), in a build of their own:
# no plug-ins, no benchmarks.
cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DDULOX_TSAN=ON \
    -DDULOX_BUILD_PLUGINS=OFF -DDULOX_BUILD_BENCHMARKS=OFF
cmake --build build-tsan --target dulox_tests dulox_librarian_tests dulox_porthandler_tests dulox_gui_thread_tests

# A report ends the process with exit code 66, so its test fails. Reports
# from a child process the test does not wait for are caught by the look
# through the whole log afterwards. Left out: the picture tests (no threads
# of their own), the two tests that assert a time limit (ThreadSanitizer runs
# several times slower) and the 300-round editor probe, which takes more than
# 12 minutes at this speed; a lighter run of it belongs here.
log=build-tsan/tsan-ctest.log
status=0
(
    unset ASAN_OPTIONS UBSAN_OPTIONS
    export TSAN_OPTIONS="halt_on_error=1 exitcode=66 second_deadlock_stack=1 suppressions=$PWD/tools/tsan-suppressions.txt"
    ctest --test-dir build-tsan --output-on-failure -j "$(nproc)" --timeout 600 \
        -E "Pictures|EditorsComeAndGo|EndsAtTheFirstKeepAliveNobodyReceives|TheConstructorIsBackWithinASecond" --output-log "$PWD/$log"
) || status=$?

if grep -q "WARNING: ThreadSanitizer" "$log"; then
    echo "ThreadSanitizer reported (see $log):"
    grep "SUMMARY: ThreadSanitizer" "$log" | sort | uniq -c
    exit 1
fi

exit "$status"
