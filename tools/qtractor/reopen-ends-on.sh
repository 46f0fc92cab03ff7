#!/bin/bash
# In Qtractor 0.9.31 (built with VST3) under a private Xvfb driven with
# xdotool, with a simulated instrument (tools/simulated-instrument.c, in the
# place of the silent sequencer stand-in; its log says what the instrument
# got): tracks VI and plain. Track 1's editor opens (it holds the
# instrument) and steps to the next preset; the session is saved, closed and
# opened again, and left alone for a while. Then
#   - the instrument must end on the sound track 1 saved: the last whole
#     sound it got after the reopening;
#   - no instance may send a sound it never had (an unnamed image);
#   - the states Qtractor saved say which instance held the instrument:
#     exactly one of them says it was active.
# The instrument's edit buffer at the start is a factory sound other than the
# one stepped to; the bank it sends when the editor reads it is the first
# eight factory sounds in turn.
#
#   tools/qtractor/reopen-ends-on.sh [build folder] [Qtractor prefix] [out folder] [rounds]
#
# Needs what tools/qtractor/removed-track-notice.sh needs, and python3;
# rounds (reopenings) default to 3. Exit status 0 when every reopening ended
# on the saved sound, 1 when one did not, 2 when the run could not get that far.
set -u
root=$(cd "$(dirname "$0")/../.." && pwd)
build=$(cd "${1:-$root/build-release}" && pwd) || exit 2
prefix=${2:-}
out=$(mkdir -p "${3:-/tmp/dulox-qtractor-reopen}" && cd "${3:-/tmp/dulox-qtractor-reopen}" && pwd)
rounds=${4:-3}
queue_calls=${DULOX_QUEUE_CALLS:-/work/shared/hosts/qtractor/sequencer-queue-calls.c}
stand_in=$root/tools/simulated-instrument.c
. "$root/tools/qtractor/qtractor-common.sh"

tag=reopen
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
# The instrument's edit buffer: the fifth factory sound; its bank: the first
# eight in turn.
export DULOX_INSTRUMENT_LOG="$out/instrument.log"
export DULOX_INSTRUMENT_SOUNDS="$( (find "$factory" -maxdepth 1 -name "*.syx" | sort | sed -n 5p
                                   find "$factory" -maxdepth 1 -name "*.syx" | sort | head -8) | paste -sd:)"
rm -f "$DULOX_INSTRUMENT_LOG"; touch "$DULOX_INSTRUMENT_LOG"

make_session $tag "Dulox Editor-VI" "Dulox Editor"
session="$work/$tag/$tag.qtr"
start_servers
start_qtractor "$session" || exit 2
w=$(step "open track 1's editor" open_editor 1 1 700 0) || exit 2
sleep 5
shot $tag-1-open
eval "$(xdotool getwindowgeometry --shell "$w")"
# Live, the editor finds its bank out of step with the instrument's and
# offers to read it: OK (the instrument answers with its bank).
say "$tag: OK on the notice that offers to read the instrument's bank"
xdotool mousemove $((X + 446)) $((Y + 302)) click 1
sleep 8
shot $tag-1b-bank-read
say "$tag: step to the next preset"
xdotool mousemove $((X + 676)) $((Y + 48)) click 1
sleep 5
shot $tag-2-stepped
step "save" save_session "$session" || exit 2
cp "$session" "$out/$tag-saved.qtr"
python3 "$root/tools/qtractor/sound-words.py" "$session" "Track 1" > "$out/track1" || { say "FAILED: no state saved for track 1"; exit 2; }
python3 "$root/tools/qtractor/sound-words.py" "$session" "Track 2" > "$out/track2" || { say "FAILED: no state saved for track 2"; exit 2; }
saved=$(head -1 "$out/track1" | cut -d' ' -f2- | tr ' ' _)
say "$tag: track 1 saved \"$saved\", $(sed -n 2p "$out/track1" | cut -d' ' -f2-)"
say "$tag: track 2 saved \"$(head -1 "$out/track2" | cut -d' ' -f2-)\", $(sed -n 2p "$out/track2" | cut -d' ' -f2-)"
say "$tag: what the instrument got before the save:"
grep -v "request\|connected" "$DULOX_INSTRUMENT_LOG" | awk '{ $1 = ""; $2 = ""; print "    " $0 }' | uniq -c | tail -6
stop_qtractor
active=$(grep -h '^settings' "$out/track1" "$out/track2" | grep -c 'pluginInstanceIsActive="1"')

status=0
for round in $(seq 1 "$rounds"); do
    mark=$(wc -l < "$DULOX_INSTRUMENT_LOG")
    start_qtractor "$session" || exit 2
    sleep 15
    shot $tag-3-reopened-$round
    tail -n +"$((mark + 1))" "$DULOX_INSTRUMENT_LOG" > "$out/after-$round.log"
    stop_qtractor
    last=$(grep ' got-sound ' "$out/after-$round.log" | grep -v '(slot)' | tail -1 | awk '{ print $4 }')
    unnamed=$(grep -c ' got-sound (unnamed)' "$out/after-$round.log")
    sounds=$(grep ' got-sound ' "$out/after-$round.log" | awk '{ printf "%s ", $4 }')
    say "$tag: reopening $round: sounds the instrument got, in order: ${sounds:-none}"
    if [ "$last" = "$saved" ] && [ "$unnamed" -eq 0 ]; then
        say "$tag: reopening $round: the instrument ends on \"$saved\""
    else
        say "$tag: reopening $round: the instrument ends on \"${last:-nothing}\", not on \"$saved\" (unnamed sounds: $unnamed)"
        status=1
    fi
done
say "$tag: saved states that say their instance held the instrument: $active of 2"
[ "$active" -eq 1 ] || status=1
if [ $status -eq 0 ]; then
    say "$tag: PASSED: every reopening ended on the sound saved, and one saved state holds the place"
else
    say "$tag: FAILED: a reopening ended on another sound, or the saved states do not say which one instance held the place"
fi
exit $status
