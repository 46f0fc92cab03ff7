#!/bin/bash
# Qtractor's plug-in scanner, run as Qtractor runs it, on both plug-in
# variants: each gets "VST3:<the bundle's library>" on the scanner's standard
# input (what Qtractor writes when the Add Plugin dialog rescans), and the
# scanner makes an instance of each variant and opens its view. Meanwhile the
# processes of a fresh user's sandbox are watched: no port-handler program may
# start ("Dulox MidiPortHandler(x64).exe" in the data folder), and the view
# makes no presence pipe.
#
#   tools/qtractor/scanner-starts-nothing.sh [build folder] [Qtractor prefix] [out folder]
#
# The build folder (default: build-release) holds the plug-ins built without
# sanitizers (-DDULOX_SANITIZE=OFF, targets DuloxEditorVI_VST3 and
# DuloxEditor_VST3); the prefix (default: /work/qtractor-build/prefix, else
# /work/hosts/qtractor) is
# where Qtractor 0.9.31 built with VST3 was installed (see the Qtractor
# notes of the shared hosts folder): its scanner is
# <prefix>/lib/qtractor/qtractor_plugin_scan. A private Xvfb gives the
# scanner the display Qtractor would have. Exit status 0 when the scanner
# listed both variants and started nothing, 1 when it started something, 2
# when the run could not get that far.
set -u
root=$(cd "$(dirname "$0")/../.." && pwd)
build=$(cd "${1:-$root/build-release}" && pwd) || exit 2
prefix=${2:-}
if [ -z "$prefix" ]; then
    for prefix in /work/qtractor-build/prefix /work/hosts/qtractor; do
        [ -x "$prefix/bin/qtractor" ] && break
    done
fi
out=$(mkdir -p "${3:-/tmp/dulox-qtractor-scanner}" && cd "${3:-/tmp/dulox-qtractor-scanner}" && pwd)
scanner=$(find "$prefix" -name qtractor_plugin_scan -type f -perm -u+x 2>/dev/null | head -1)

find_bundle() { find "$build/$1_artefacts" -maxdepth 3 -type d -name "$2.vst3" | head -n 1; }
instrument=$(find_bundle DuloxEditorVI "Dulox Editor-VI")
plain=$(find_bundle DuloxEditor "Dulox Editor")

[ -n "$instrument" ] && [ -n "$plain" ] || { echo "no built plug-ins in $build" >&2; exit 2; }
[ -n "$scanner" ] || { echo "no qtractor_plugin_scan under $prefix" >&2; exit 2; }
if ldd "$instrument/Contents/x86_64-linux/Dulox Editor-VI.so" | grep -q libasan; then
    echo "the plug-ins in $build are built with AddressSanitizer; build them with -DDULOX_SANITIZE=OFF" >&2
    exit 2
fi

. "$root/tools/scanner-watch.sh"
sandbox_begin "$out"

display=$(free_display)
Xvfb "$display" -screen 0 1280x1024x24 -nolisten tcp > "$out/xvfb.log" 2>&1 &
xvfb=$!
trap 'kill "$xvfb" 2>/dev/null; wait "$xvfb" 2>/dev/null; sandbox_end' EXIT
export DISPLAY=$display

say "scanner: $scanner"
{
    echo "VST3:$instrument/Contents/x86_64-linux/Dulox Editor-VI.so"
    echo "VST3:$plain/Contents/x86_64-linux/Dulox Editor.so"
} > "$work/requests"

"$scanner" < "$work/requests" > "$out/scan.out" 2> "$out/scan.err" &
scan=$!
watch_while_running "$scan" "qtractor_plugin_scan"
wait "$scan"; code=$?
say "the scanner ended with status $code; what it listed:"
sed 's/^/    /' "$out/scan.out" | cut -c1-160 >&3

listed=$(grep -c "Dulox Editor" "$out/scan.out")
verdict "$listed"
