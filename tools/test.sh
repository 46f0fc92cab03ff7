#!/bin/sh
# Installs what is missing, builds everything with AddressSanitizer and
# UndefinedBehaviorSanitizer and runs the tests, then builds the fuzz targets with clang and runs each
# for a bounded time.
set -eu
cd "$(dirname "$0")/.."
. tools/ccache-env.sh

tools/install-deps.sh

# The artwork: the generated images have their sizes and formats, and on the
# sound pages every legend and value name lies clear of the controls, of the
# other texts and of the section frames. Debian's python3 with python3-pil.
/usr/bin/python3 tools/make_images.py --check
/usr/bin/python3 tools/make_pages.py --check

cmake -S . -B build-test -G Ninja -DCMAKE_BUILD_TYPE=Debug -DDULOX_SANITIZE=ON
cmake --build build-test

export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
# The editors-come-and-go load test takes 2-4 minutes under the sanitizers on
# a busy machine and longer on two cores; a hang is still caught.
ctest --test-dir build-test --output-on-failure -j "$(nproc)" --timeout 900

# Fuzzing: preset decoding, state restore and the incoming-MIDI dispatcher.
FUZZ_SECONDS="${DULOX_FUZZ_SECONDS:-30}"
CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DDULOX_FUZZ=ON -DDULOX_BUILD_TESTS=OFF -DDULOX_BUILD_PLUGINS=OFF -DDULOX_BUILD_BENCHMARKS=OFF
cmake --build build-fuzz --target FuzzPresetDecoding FuzzStateRestore FuzzIncomingMidi

export ASAN_OPTIONS="detect_leaks=0"
for pair in FuzzPresetDecoding:preset FuzzStateRestore:state FuzzIncomingMidi:midi; do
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
echo "All tests and fuzz runs passed."
