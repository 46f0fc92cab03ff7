#!/bin/bash
# In Qtractor 0.9.31 (built with VST3) under a private Xvfb driven with
# xdotool: tracks VI and plain. Track 1's editor steps to the next preset
# with the preset selector's arrow, then Resonance is turned a little, and
# the session is saved. Qtractor saves its own copy of every parameter
# (<params> of the plug-in in the .qtr) beside the plug-in's state and sets
# them after the state when the session is opened again. So
#   - Qtractor must count the session as changed after the preset step
#     (its title gains "[modified]"),
#   - the values it saves must follow the preset: more change between the
#     save before the step and the one after than the one knob turned;
#   - the session opened again shows the sound saved (the editor's picture
#     against the one before the save).
# There is no instrument here; the preset selector lists the folder it is set
# to (a fresh user's: the hardware bank folder, empty until a bank is read):
# the script puts the first factory presets there, as a bank read would.
#
#   tools/qtractor/saved-values.sh [build folder] [Qtractor prefix] [out folder]
#
# Needs what tools/qtractor/removed-track-notice.sh needs. Exit status 0
# when all three hold, 1 when one fails, 2 when the run could not get that far.
set -u
root=$(cd "$(dirname "$0")/../.." && pwd)
build=$(cd "${1:-$root/build-release}" && pwd) || exit 2
prefix=${2:-}
out=$(mkdir -p "${3:-/tmp/dulox-qtractor-values}" && cd "${3:-/tmp/dulox-qtractor-values}" && pwd)
queue_calls=${DULOX_QUEUE_CALLS:-/work/shared/hosts/qtractor/sequencer-queue-calls.c}
. "$root/tools/qtractor/qtractor-common.sh"

tag=values
# Qtractor's first scan makes an instance, which unpacks the factory presets.
echo "VST3:$HOME/.vst3/Dulox Editor-VI.vst3/Contents/x86_64-linux/Dulox Editor-VI.so" \
    | "$prefix/lib/qtractor/qtractor_plugin_scan" > /dev/null 2>&1
factory=$(find "$HOME" -type d -name "Factory Presets" | head -1)
[ -n "$factory" ] || { say "FAILED: no factory presets unpacked under $HOME"; exit 2; }
bank="$(dirname "$(dirname "$factory")")/Hardware bank"
mkdir -p "$bank"
# A bank read names each slot's file by its number ("000.syx"); the selector
# loads only files so named from that folder.
n=0
find "$factory" -maxdepth 1 -name "*.syx" | sort | head -8 | while read -r f; do
    cp "$f" "$bank/$(printf '%03d' "$n").syx"; n=$((n + 1))
done
say "presets put in the selector's folder: $(ls "$bank" | wc -l)"

make_session values "Dulox Editor-VI" "Dulox Editor"
session="$work/values/values.qtr"
start_servers
start_qtractor "$session" || exit 2

# The parameter values Qtractor saved for track 1's plug-in, "index value" a line.
params() {
    python3 - "$session" <<'PY'
import sys, xml.etree.ElementTree as ET
for track in ET.parse(sys.argv[1]).iter('track'):
    if track.get('name') == 'Track 1':
        for param in track.iter('param'):
            print(param.get('index'), (param.text or '').strip())
PY
}

w=$(step "open track 1's editor" open_editor 1 1 700 0) || exit 2
shot $tag-1-open
eval "$(xdotool getwindowgeometry --shell "$w")"

# Resonance turned a little: the session counts as changed and can be saved.
turn_resonance() {
    xdotool mousemove $((X + 526)) $((Y + 216)) mousedown 1
    for dy in 3 6 9 12; do xdotool mousemove $((X + 526)) $((Y + 216 - dy)); sleep 0.1; done
    xdotool mouseup 1
    sleep 2
}

say "$tag: turn Resonance a little, save"
turn_resonance
step "save" save_session "$session" || exit 2
params > "$out/params-before"
say "$tag: parameter values saved: $(wc -l < "$out/params-before"); title \"$(xdotool getwindowname "$main_window")\""

say "$tag: step to the next preset"
xdotool mousemove $((X + 676)) $((Y + 48)) click 1
sleep 3
shot $tag-2-stepped
stepped_title=$(xdotool getwindowname "$main_window")
say "$tag: title after the step: \"$stepped_title\""

say "$tag: turn Resonance a little again, save"
turn_resonance
shot $tag-3-turned
step "save" save_session "$session" || exit 2
params > "$out/params-after"
changed=$(paste -d' ' "$out/params-before" "$out/params-after" | awk '$2 != $4' | wc -l)
say "$tag: parameter values saved that changed between the saves: $changed of $(wc -l < "$out/params-after")"
paste -d' ' "$out/params-before" "$out/params-after" | awk '$2 != $4 { print "    index " $1 ": " $2 " -> " $4 }' | head -12 >&3

# The session opened again: Qtractor gives the state, then sets the values
# it saved beside it. The editor must show the sound saved.
eval "$(xdotool getwindowgeometry --shell "$w")"
editor_area="${WIDTH}x${HEIGHT}+$X+$Y"
/usr/bin/convert "$out/$tag-3-turned.png" -crop "$editor_area" +repage "$work/saved.png"
cp "$session" "$out/values-saved.qtr"
stop_qtractor
start_qtractor "$session" || exit 2
# Qtractor puts its window back where it stood, by its saved geometry: at
# the top left again, where the clicks expect it.
xdotool windowmove "$main_window" 0 0; sleep 1
w=$(step "reopened: open track 1's editor" open_editor 1 1 700 0) || exit 2
# The plain track's instance, restored with no editor, holds the instrument
# until it yields to the editor shown: the editor shows the sound once it has
# the instrument, within seconds. It is pictured once two pictures agree.
shot $tag-4-reopened
for _ in $(seq 1 20); do
    sleep 1
    cp "$out/$tag-4-reopened.png" "$work/previous.png"
    shot $tag-4-reopened > /dev/null
    [ "$(/usr/bin/compare -metric AE "$work/previous.png" "$out/$tag-4-reopened.png" null: 2>&1 | cut -d' ' -f1)" = 0 ] && break
done
/usr/bin/convert "$out/$tag-4-reopened.png" -crop "$editor_area" +repage "$work/reopened.png"
differ=$(/usr/bin/compare -fuzz 3% -metric AE "$work/reopened.png" "$work/saved.png" null: 2>&1 | cut -d' ' -f1)
total=$(/usr/bin/identify -format '%[fx:w*h]' "$work/reopened.png")
say "$tag: pixels of the reopened editor that differ from the editor saved: $differ of $total"

status=0
if awk -v d="$differ" -v t="$total" 'BEGIN { exit !(d < 0.01 * t) }'; then
    say "$tag: PASSED: the reopened session shows the sound saved"
else
    say "$tag: FAILED: the reopened session shows another sound (see $out/$tag-4-reopened.png)"
    status=1
fi
case "$stepped_title" in
    *modified*) say "$tag: PASSED: the session counts as changed after the preset step" ;;
    *) say "$tag: FAILED: the session does not count as changed after the preset step"; status=1 ;;
esac
if [ "$changed" -gt 1 ]; then
    say "$tag: PASSED: the values Qtractor saves followed the preset"
else
    say "$tag: FAILED: only the knob turned changed the values Qtractor saves; reopened, they would undo the preset"
    status=1
fi
exit $status
