#!/bin/sh
# Builds the tests that run threads with ThreadSanitizer and runs them.
set -eu
cd "$(dirname "$0")/.."
. tools/ccache-env.sh

# ThreadSanitizer: the tests that run threads (the processor, the
# port-handler link, the library's transfers and the stress probes), in a
# build of their own; any report fails the run.
cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DDULOX_TSAN=ON \
    -DDULOX_BUILD_PLUGINS=OFF -DDULOX_BUILD_BENCHMARKS=OFF
cmake --build build-tsan --target dulox_tests dulox_librarian_tests dulox_porthandler_tests
(
    unset ASAN_OPTIONS UBSAN_OPTIONS
    export TSAN_OPTIONS="halt_on_error=1 exitcode=66 second_deadlock_stack=1 suppressions=$PWD/tools/tsan-suppressions.txt"
    ctest --test-dir build-tsan --output-on-failure -j "$(nproc)" --timeout 600
)

