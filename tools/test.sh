#!/bin/sh
# Installs what is missing, builds everything with AddressSanitizer and
# UndefinedBehaviorSanitizer and runs the tests, then builds the fuzz targets with clang and runs each
# for a bounded time, then runs the tests of threads under ThreadSanitizer
# (tools/tsan.sh; see the note above its call).
set -eu
cd "$(dirname "$0")/.."
. tools/ccache-env.sh

tools/install-deps.sh

# The artwork: the generated images have their sizes and formats, and on the
# sound pages every legend and value name lies clear of the controls, of the
# other texts and of the section frames. Debian's python3 with python3-pil.
/usr/bin/python3 tools/make_images.py --check
/usr/bin/python3 tools/make_pages.py --check

cmake -S . -B build-test -G Ninja -DCMAKE_BUILD_TYPE=Debug -DDULOX_SANITIZE=ON -DDULOX_LINE_TABLES_ONLY=ON
# As many compilers at once as there are cores: the framework's modules are
# large compiles, and more of them at once than cores only costs memory.
cmake --build build-test -j "$(nproc)"

# intercept_tls_get_addr=0: gcc 12's leak checker misreads a loaded module's
# thread-local block that lies 16 bytes past a page (the plug-in tests load
# both bundles) and dies scanning from a small address after the tests
# passed (tests/LeakCheckOfLoadedModule.cpp). Without it, such blocks are
# not scanned; the program's own and the threads' stacks still are.
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:intercept_tls_get_addr=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
# No test reaches a display unless it starts its own (xvfb-run sets DISPLAY
# for what it runs): an empty DISPLAY would make the framework try ":0",
# anybody's server, and a test attached to it dies when that server goes.
export DISPLAY=/dev/null/no-display:0
# The editors-come-and-go load test takes one to two minutes under the
# sanitizers, several on a busy two-core machine; a hang is still caught.
ctest --test-dir build-test --output-on-failure -j "$(nproc)" --timeout 900

# Fuzzing: preset decoding, state restore, the incoming-MIDI dispatcher,
# the port-handler link's messages and the reader of outside XML texts.
# A debug build: it compiles in a third of the time of an optimised one, which
# on a cold machine is worth more than the runs' speed over half a minute.
FUZZ_SECONDS="${DULOX_FUZZ_SECONDS:-30}"
CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=Debug -DDULOX_LINE_TABLES_ONLY=ON \
    -DDULOX_FUZZ=ON -DDULOX_BUILD_TESTS=OFF -DDULOX_BUILD_PLUGINS=OFF -DDULOX_BUILD_BENCHMARKS=OFF
cmake --build build-fuzz -j "$(nproc)" --target FuzzPresetDecoding FuzzStateRestore FuzzIncomingMidi FuzzLinkMessages FuzzBoundedXml

export ASAN_OPTIONS="detect_leaks=0"
for pair in FuzzPresetDecoding:preset FuzzStateRestore:state FuzzIncomingMidi:midi FuzzLinkMessages:link FuzzBoundedXml:xml; do
    target="${pair%%:*}"; seeds="${pair##*:}"
    corpus="build-fuzz/corpus/$seeds"
    log="build-fuzz/$target.log"
    mkdir -p "$corpus"
    echo "== $target for ${FUZZ_SECONDS}s"
    status=0
    "build-fuzz/tests/fuzz/$target" -max_total_time="$FUZZ_SECONDS" -print_final_stats=1 \
        -artifact_prefix="build-fuzz/$target-" "$corpus" "tests/fuzz/seeds/$seeds" > "$log" 2>&1 || status=$?
    grep -E "^(#[0-9]+ +DONE|stat::number_of_executed_units|==[0-9]+==|SUMMARY)" "$log" || true
    if [ "$status" -ne 0 ]; then
        echo "$target failed (exit $status); its log is $log:"
        grep -v "^ALSA lib" "$log" | tail -n 60
        exit 1
    fi
done
# ThreadSanitizer: the tests that run threads, in a build of their own. Cold,
# that build and run add about half an hour on two cores, more than a cold run
# there can spend, so it runs by itself only on machines with four cores or
# more; DULOX_TSAN=1 asks for it anywhere, DULOX_TSAN=0 leaves it out.
case "${DULOX_TSAN:-auto}" in
    1) run_tsan=yes ;;
    0) run_tsan=no ;;
    *) if [ "$(nproc)" -ge 4 ]; then run_tsan=yes; else run_tsan=no; fi ;;
esac
if [ "$run_tsan" = yes ]; then
    tools/tsan.sh
else
    echo "ThreadSanitizer run left out on this $(nproc)-core machine; DULOX_TSAN=1 tools/test.sh or tools/tsan.sh runs it."
fi

echo "All tests and fuzz runs passed."
