#!/bin/bash
# In Qtractor 0.9.31 (built with VST3) under a private Xvfb driven with
# xdotool: tracks VI, VI, plain. Open track 1's editor (it takes the place)
# and track 2's (the "already running" notice), close track 1's, remove
# track 1 (Qtractor keeps it for undo: its instance lives on, without an
# editor). Track 2's editor must then reach the instrument: no notice, at
# once or at the latest when it is closed and opened again.
#
#   tools/qtractor/removed-track-notice.sh [build folder] [Qtractor prefix] [out folder]
#
# The build folder (default: build-release) holds the plug-ins built without
# sanitizers (-DDULOX_SANITIZE=OFF, targets DuloxEditorVI_VST3 and
# DuloxEditor_VST3); the prefix defaults to /work/qtractor-build/prefix, else
# /work/hosts/qtractor.
# Needs jackd (the dummy backend), Xvfb, xdotool, ImageMagick, a C compiler,
# libasound2-dev (the sequencer stand-in), libx11-dev (the window closer)
# and the queue calls of the shared hosts folder (DULOX_QUEUE_CALLS, default
# /work/shared/hosts/qtractor/sequencer-queue-calls.c). There is no
# instrument here: what is judged is the notice over the editor (a covered
# editor is dimmed). Exit status 0 when track 2's editor is free, 1 when it
# keeps the notice, 2 when the run could not get that far.
set -u
root=$(cd "$(dirname "$0")/../.." && pwd)
build=$(cd "${1:-$root/build-release}" && pwd) || exit 2
prefix=${2:-}
out=$(mkdir -p "${3:-/tmp/dulox-qtractor-removed}" && cd "${3:-/tmp/dulox-qtractor-removed}" && pwd)
queue_calls=${DULOX_QUEUE_CALLS:-/work/shared/hosts/qtractor/sequencer-queue-calls.c}
. "$root/tools/qtractor/qtractor-common.sh"

tag=removed
make_session removed "Dulox Editor-VI" "Dulox Editor-VI" "Dulox Editor"
start_servers
start_qtractor "$work/removed/removed.qtr" || exit 2
shot $tag-0-session

w1=$(step "open track 1's editor" open_editor 1 1 700 0) || exit 2
w2=$(step "open track 2's editor" open_editor 2 2 700 580) || exit 2
shot $tag-1-both
free=$(mean_of $tag-1-both "$w1"); covered=$(mean_of $tag-1-both "$w2")
say "$tag: gray mean of track 1's editor $free, of track 2's $covered"
awk -v f="$free" -v c="$covered" 'BEGIN { exit !(f > 1.5 * c) }' \
    || { say "$tag: FAILED to set up: track 2's editor is not covered while track 1's is open"; exit 2; }

step "close track 1's editor" close_editor 1 1 || exit 2
step "remove track 1" remove_track 1 || exit 2
sleep 5
shot $tag-2-removed
after=$(mean_of $tag-2-removed "$w2")
say "$tag: gray mean of track 2's editor after the removal: $after"

# Cutoff dragged up in track 2's editor, still open: whether the knob moved
# (pixels of the knob's square that changed).
eval "$(xdotool getwindowgeometry --shell "$w2")"
knob="90x90+$((X + 377 - 45))+$((Y + 220 - 45))"
xdotool mousemove $((X + 377)) $((Y + 220)) mousedown 1
for dy in 10 20 30 40 50 60; do xdotool mousemove $((X + 377)) $((Y + 220 - dy)); sleep 0.1; done
xdotool mouseup 1
sleep 2
shot $tag-2b-dragged
convert "$out/$tag-2-removed.png" -crop "$knob" +repage "$work/knob-before.png"
convert "$out/$tag-2b-dragged.png" -crop "$knob" +repage "$work/knob-after.png"
moved=$(compare -metric AE -fuzz 5% "$work/knob-before.png" "$work/knob-after.png" null: 2>&1)
say "$tag: pixels of Cutoff's knob changed by a drag in track 2's editor left open: $moved"

again=0
if step "close track 2's editor (its window's close button)" close_window 2; then
    w2=$(step "open track 2's editor again" open_editor 2 1 700 580) || exit 2
    sleep 3
    shot $tag-3-again
    again=$(mean_of $tag-3-again "$w2")
    say "$tag: gray mean of track 2's editor opened again: $again"
fi

status=1
if awk -v a="$after" -v c="$covered" 'BEGIN { exit !(a > 1.5 * c) }'; then
    say "$tag: PASSED: track 2's editor reached the instrument once track 1 was removed"
    status=0
else
    say "$tag: track 2's editor kept the notice while it stayed open (see $out/$tag-2-removed.png)"
fi
if awk -v a="$again" -v c="$covered" 'BEGIN { exit !(a > 1.5 * c) }'; then
    say "$tag: PASSED: track 2's editor reached the instrument when opened again"
    status=0
else
    say "$tag: FAILED: track 2's editor opened again keeps the notice (see $out/$tag-3-again.png)"
fi
exit $status
