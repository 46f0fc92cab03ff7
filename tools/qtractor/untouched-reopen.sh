#!/bin/bash
# In Qtractor 0.9.31 (built with VST3) under a private Xvfb driven with
# xdotool, with a simulated instrument (tools/simulated-instrument.c, in the
# place of the silent sequencer stand-in; its log says what the instrument
# got): tracks of the variants given (default VI and plain). Track 1's
# editor opens (it holds the instrument) and steps to the next preset; the
# session is saved and closed. Then it is opened again, left alone for a
# while and closed, several times (default 8), each time with an instrument
# that still holds the sound saved, as a real one does after the save:
#   - Qtractor must never count the reopened, untouched session as changed
#     (its title never gains "[modified]");
#   - the instrument must get the saved sound once per reopening, not twice,
#     and no other sound.
# Per reopening it prints the title, the whole sounds the instrument got and
# its edit-buffer and globals requests.
#
#   tools/qtractor/untouched-reopen.sh [build folder] [Qtractor prefix] [out folder] [rounds] [variants]
#
# variants: one per track, vi or plain (default "vi plain"). Needs what
# tools/qtractor/removed-track-notice.sh needs, and python3. Exit status 0
# when every reopening was untouched and sent the saved sound once, 1 when
# one was not, 2 when the run could not get that far.
set -u
root=$(cd "$(dirname "$0")/../.." && pwd)
build=$(cd "${1:-$root/build-release}" && pwd) || exit 2
prefix=${2:-}
out=$(mkdir -p "${3:-/tmp/dulox-qtractor-untouched}" && cd "${3:-/tmp/dulox-qtractor-untouched}" && pwd)
rounds=${4:-8}
variants=${5:-vi plain}
queue_calls=${DULOX_QUEUE_CALLS:-/work/shared/hosts/qtractor/sequencer-queue-calls.c}
stand_in=$root/tools/simulated-instrument.c
. "$root/tools/qtractor/qtractor-common.sh"

tag=untouched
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
first8=$(find "$factory" -maxdepth 1 -name "*.syx" | sort | head -8 | paste -sd:)
# The instrument's edit buffer before the save: the fifth factory sound; its
# bank: the first eight in turn.
export DULOX_INSTRUMENT_LOG="$out/instrument.log"
export DULOX_INSTRUMENT_SOUNDS="$(find "$factory" -maxdepth 1 -name "*.syx" | sort | sed -n 5p):$first8"
rm -f "$DULOX_INSTRUMENT_LOG"; touch "$DULOX_INSTRUMENT_LOG"

tracks=()
for v in $variants; do
    case $v in vi) tracks+=("Dulox Editor-VI") ;; plain) tracks+=("Dulox Editor") ;; *) echo "unknown variant $v" >&2; exit 2 ;; esac
done
make_session $tag "${tracks[@]}"
session="$work/$tag/$tag.qtr"
title() { xdotool getwindowname "$main_window"; }

start_servers
start_qtractor "$session" || exit 2
w=$(step "open track 1's editor" open_editor 1 1 700 0) || exit 2
sleep 5
eval "$(xdotool getwindowgeometry --shell "$w")"
# Live, the editor finds its bank out of step with the instrument's and
# offers to read it: OK (the instrument answers with its bank).
say "$tag: OK on the notice that offers to read the instrument's bank"
xdotool mousemove $((X + 446)) $((Y + 302)) click 1
sleep 8
say "$tag: step to the next preset"
xdotool mousemove $((X + 676)) $((Y + 48)) click 1
sleep 5
shot $tag-1-stepped
step "save" save_session "$session" || exit 2
cp "$session" "$out/$tag-saved.qtr"
stop_qtractor

# The sound track 1 saved: its name, and its image for the instrument to
# hold from now on (a real instrument keeps the last sound it was sent).
python3 - "$session" "Track 1" "$work/saved.syx" <<'PY' > "$work/saved-name" || { say "FAILED: no sound saved for track 1"; exit 2; }
import base64, sys, zlib, xml.etree.ElementTree as ET
for track in ET.parse(sys.argv[1]).getroot().iter('track'):
    if track.get('name') != sys.argv[2]: continue
    for config in track.iter('config'):
        if config.get('key') == 'state':
            state = zlib.decompress(base64.b64decode(''.join((config.text or '').split()))[4:])
            image = state[:381]
            if image[0] != 0xF0 or image[380] != 0xF7: sys.exit(1)
            open(sys.argv[3], 'wb').write(image)
            d = image[32:380]
            words = [((d[k] & 0x0F) << 12) | (d[k + 1] << 6) | d[k + 2] for k in range(0, len(d), 3)]
            name = ''.join(chr(v) for v in words[1:17] if 32 <= v < 127).rstrip().replace(' ', '_')
            print(name or '(unnamed)')
            sys.exit(0)
sys.exit(1)
PY
saved=$(cat "$work/saved-name")
say "$tag: track 1 saved \"$saved\"; the instrument holds it from now on"
export DULOX_INSTRUMENT_SOUNDS="$work/saved.syx:$first8"

modified=0 twice=0 wrong=0
for round in $(seq 1 "$rounds"); do
    mark=$(wc -l < "$DULOX_INSTRUMENT_LOG")
    start_qtractor "$session" || exit 2
    sleep 15
    t=$(title)
    shot $tag-2-reopened-$round
    tail -n +"$((mark + 1))" "$DULOX_INSTRUMENT_LOG" > "$out/after-$round.log"
    stop_qtractor
    sent=$(grep ' got-sound ' "$out/after-$round.log" | grep -v '(slot)' | awk -v s="$saved" '$4 == s' | wc -l)
    others=$(grep ' got-sound ' "$out/after-$round.log" | grep -v '(slot)' | awk -v s="$saved" '$4 != s' | wc -l)
    edit_requests=$(grep -c ' request 03 ' "$out/after-$round.log")
    globals_requests=$(grep -c ' request 05 ' "$out/after-$round.log")
    ccs=$(grep -c ' cc ' "$out/after-$round.log")
    sounds=$(grep ' got-sound \| request ' "$out/after-$round.log" | awk '{ printf "%s ", ($3 == "request" ? "request-" $4 : $4) }')
    say "$tag: reopening $round: title \"$t\"; the saved sound sent $sent times, other sounds $others, edit-buffer requests $edit_requests, globals requests $globals_requests, controllers $ccs"
    say "$tag: reopening $round: in order: ${sounds:-nothing}"
    case "$t" in *modified*) modified=$((modified + 1)) ;; esac
    [ "$sent" -le 1 ] || twice=$((twice + 1))
    [ "$sent" -eq 1 ] && [ "$others" -eq 0 ] || wrong=$((wrong + 1))
done
say "$tag: of $rounds reopenings: marked modified $modified, the saved sound sent more than once $twice, not exactly the saved sound once $wrong"
if [ $modified -eq 0 ] && [ $wrong -eq 0 ]; then
    say "$tag: PASSED: no reopening of the untouched session was marked modified, and each sent the saved sound once"
    exit 0
fi
say "$tag: FAILED: $modified of $rounds reopenings were marked modified, $wrong did not send the saved sound exactly once"
exit 1
