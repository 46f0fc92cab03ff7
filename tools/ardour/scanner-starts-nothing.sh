#!/bin/bash
# Ardour's VST3 scanner, run as Ardour runs it when it indexes a plug-in
# ("ardour-vst3-scanner -f <bundle>"), on both plug-in variants. Meanwhile
# the processes of a fresh user's sandbox are watched: no port-handler
# program may start ("Dulox MidiPortHandler(x64).exe" in the data folder).
#
#   tools/ardour/scanner-starts-nothing.sh [build folder] [out folder]
#
# The build folder (default: build-release) holds the plug-ins built without
# sanitizers (-DDULOX_SANITIZE=OFF, targets DuloxEditorVI_VST3 and
# DuloxEditor_VST3). Needs Debian's ardour package (Ardour 7). A private Xvfb
# gives the scanner the display Ardour would have. Exit status 0 when the
# scanner indexed both variants and started nothing, 1 when it started
# something, 2 when the run could not get that far.
set -u
root=$(cd "$(dirname "$0")/../.." && pwd)
build=$(cd "${1:-$root/build-release}" && pwd) || exit 2
out=$(mkdir -p "${2:-/tmp/dulox-ardour-scanner}" && cd "${2:-/tmp/dulox-ardour-scanner}" && pwd)
scanner=/usr/lib/ardour7/ardour-vst3-scanner

find_bundle() { find "$build/$1_artefacts" -maxdepth 3 -type d -name "$2.vst3" | head -n 1; }
instrument=$(find_bundle DuloxEditorVI "Dulox Editor-VI")
plain=$(find_bundle DuloxEditor "Dulox Editor")

[ -n "$instrument" ] && [ -n "$plain" ] || { echo "no built plug-ins in $build" >&2; exit 2; }
[ -x "$scanner" ] || { echo "no $scanner: install Debian's ardour" >&2; exit 2; }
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

ln -s "$instrument" "$plain" "$HOME/.vst3/"
: > "$out/scan.out"
for bundle in "$HOME/.vst3/Dulox Editor-VI.vst3" "$HOME/.vst3/Dulox Editor.vst3"; do
    LD_LIBRARY_PATH=/usr/lib/ardour7 "$scanner" -f "$bundle" >> "$out/scan.out" 2>&1 &
    scan=$!
    watch_while_running "$scan" "ardour-vst3-scanner $(basename "$bundle")"
    wait "$scan"
    say "the scanner ended with status $?"
done
grep -v "^ALSA" "$out/scan.out" | tail -4 | sed 's/^/    /' >&3

# What the scanner wrote into its cache: one entry per variant.
listed=$(find "$HOME" -name "*.v3i" -exec grep -l "Dulox Editor" {} + 2>/dev/null | wc -l)
say "index files naming the plug-in: $listed"
verdict "$listed"
