#!/bin/bash
# In Qtractor 0.9.31 (built with VST3) under a private Xvfb driven with
# xdotool, with a simulated instrument (tools/simulated-instrument.c; its log
# has the requests, sounds and controllers it gets): a new session of three
# tracks, VI, VI and plain, none with a plug-in state yet, and a fresh user
# (no bank read yet).
#   - track 1's editor opened: it asks the instrument for its edit buffer,
#     and no whole sound is sent over the instrument's;
#   - a Cutoff drag in that editor 8 s later reaches the instrument
#     (controllers in the log);
#   - track 2's editor opened beside it (the "already running" notice),
#     track 1's editor closed and track 1 removed (Qtractor keeps it for
#     undo: its instance lives on), track 2's editor closed and opened again:
#     it asks the instrument for its edit buffer, sends no whole sound, and a
#     Cutoff drag in it 8 s later reaches the instrument.
# Each editor's gray mean (a notice over it dims it) is printed before its
# drag. A notice blocks the editor below it; the "not synchronized" one
# comes 4 s after the instrument's globals reply while the bank folder is
# incomplete. A drag that reached nothing is tried again after a click
# where that notice has its OK (which reads the instrument's bank), to tell
# a notice in the way from a knob that sends nothing.
#
#   tools/qtractor/fresh-session-editors.sh [build folder] [Qtractor prefix] [out folder]
#
# Needs what tools/qtractor/removed-track-notice.sh needs. Exit status 0
# when both editors read the instrument, sent no sound and their knobs
# reached it (with no notice in the way); 1 when one of these fails; 2 when
# the run could not get that far.
set -u
root=$(cd "$(dirname "$0")/../.." && pwd)
build=$(cd "${1:-$root/build-release}" && pwd) || exit 2
prefix=${2:-}
out=$(mkdir -p "${3:-/tmp/dulox-qtractor-fresh-editors}" && cd "${3:-/tmp/dulox-qtractor-fresh-editors}" && pwd)
queue_calls=${DULOX_QUEUE_CALLS:-/work/shared/hosts/qtractor/sequencer-queue-calls.c}
stand_in=$root/tools/simulated-instrument.c
. "$root/tools/qtractor/qtractor-common.sh"

# Qtractor's first scan makes an instance, which unpacks the factory presets.
echo "VST3:$HOME/.vst3/Dulox Editor-VI.vst3/Contents/x86_64-linux/Dulox Editor-VI.so" \
    | "$prefix/lib/qtractor/qtractor_plugin_scan" > /dev/null 2>&1
factory=$(find "$HOME" -type d -name "Factory Presets" | head -1)
[ -n "$factory" ] || { say "FAILED: no factory presets unpacked under $HOME"; exit 2; }
export DULOX_INSTRUMENT_LOG="$out/instrument.log" DULOX_INSTRUMENT_SOUNDS="$(find "$factory" -maxdepth 1 -name "*.syx" | sort | head -8 | paste -sd:)"
rm -f "$DULOX_INSTRUMENT_LOG"; touch "$DULOX_INSTRUMENT_LOG"

mark() { wc -l < "$DULOX_INSTRUMENT_LOG"; }
# since <mark> <pattern>: lines of the log after the mark that match.
since() { tail -n +$(( $1 + 1 )) "$DULOX_INSTRUMENT_LOG" | grep -c -- "$2"; }

# read_or_sent <mark>: what the instrument got since the mark, as
# "<edit-buffer requests> <whole sounds>".
read_or_sent() { echo "$(since "$1" ' request 03 00') $(since "$1" ' got-sound [^(]*$')"; }

# accept_sync <window> <shot name>: the editor shows a notice; a user clicks
# where the "not synchronized" notice has its OK (the "already running"
# notice has none) and waits for the bank to come in.
accept_sync() {
    eval "$(xdotool getwindowgeometry --shell "$1")"
    xdotool mousemove $((X + 446)) $((Y + 302)) click 1
    sleep 8
    shot "$2"
}

# drag_cutoff <window> <shot name>: Cutoff dragged up; prints the
# controllers the instrument got in the 3 s from the drag's start.
drag_cutoff() {
    local m
    eval "$(xdotool getwindowgeometry --shell "$1")"
    m=$(mark)
    xdotool mousemove $((X + 377)) $((Y + 220)) mousedown 1
    for dy in 10 20 30 40 50 60; do xdotool mousemove $((X + 377)) $((Y + 220 - dy)); sleep 0.1; done
    xdotool mouseup 1
    sleep 3
    shot "$2"
    since "$m" ' cc '
}

tag=fresh
make_session fresh "Dulox Editor-VI" "Dulox Editor-VI" "Dulox Editor"
start_servers
start_qtractor "$work/fresh/fresh.qtr" || exit 2
xdotool windowmove "$main_window" 0 0; sleep 1
status=0
read -r asked sent <<< "$(read_or_sent 0)"
say "$tag: while the session opened, before any editor was opened: $asked edit-buffer requests, $sent whole sounds sent to the instrument, $(since 0 ' connected to the instrument') links of an instance to it"

# Track 1's editor: 8 s after it opened, a Cutoff drag.
m=$(mark)
w1=$(step "open track 1's editor" open_editor 1 1 700 0) || exit 2
sleep 5
shot $tag-1-opened
read -r asked sent <<< "$(read_or_sent "$m")"
say "$tag: track 1's editor 8 s after it opened: $asked edit-buffer requests, $sent whole sounds sent to the instrument; gray mean $(mean_of $tag-1-opened "$w1")"
held=$(drag_cutoff "$w1" $tag-2-dragged)
say "$tag: a Cutoff drag in track 1's editor brought the instrument $held controllers"
if [ "$held" -eq 0 ]; then
    accept_sync "$w1" $tag-2-accepted
    held=$(drag_cutoff "$w1" $tag-2-dragged-again)
    say "$tag: after a click where the notice's OK is: gray mean $(mean_of $tag-2-accepted "$w1"); a drag again brought $held controllers"
fi
if [ "$asked" -gt 0 ] && [ "$sent" -eq 0 ] && [ "$held" -gt 0 ]; then
    say "$tag: PASSED: track 1's editor read the instrument and its knob reached it"
else
    say "$tag: FAILED: track 1's editor: $asked requests, $sent sounds sent, $held controllers from its knob"
    status=1
fi

# Track 2's editor beside it, track 1 removed, track 2's editor opened again.
w2=$(step "open track 2's editor" open_editor 2 2 700 580) || exit 2
shot $tag-4-both
say "$tag: gray mean of track 1's editor $(mean_of $tag-4-both "$w1"), of track 2's $(mean_of $tag-4-both "$w2")"
step "close track 1's editor" close_editor 1 1 || exit 2
step "remove track 1" remove_track 1 || exit 2
step "close track 2's editor (its window's close button)" close_window 2 || exit 2
m=$(mark)
w2=$(step "open track 2's editor again" open_editor 2 1 700 580) || exit 2
sleep 5
shot $tag-5-reopened
read -r asked sent <<< "$(read_or_sent "$m")"
say "$tag: track 2's editor 8 s after it opened again (track 1 removed): $asked edit-buffer requests, $sent whole sounds sent to the instrument; gray mean $(mean_of $tag-5-reopened "$w2")"
taken=$(drag_cutoff "$w2" $tag-6-dragged)
say "$tag: a Cutoff drag in track 2's editor brought the instrument $taken controllers"
if [ "$taken" -eq 0 ]; then
    accept_sync "$w2" $tag-6-accepted
    taken=$(drag_cutoff "$w2" $tag-6-dragged-again)
    say "$tag: after a click where the notice's OK is: gray mean $(mean_of $tag-6-accepted "$w2"); a drag again brought $taken controllers"
fi
if [ "$asked" -gt 0 ] && [ "$sent" -eq 0 ] && [ "$taken" -gt 0 ]; then
    say "$tag: PASSED: track 2's editor read the instrument and its knob reached it"
else
    say "$tag: FAILED: track 2's editor: $asked requests, $sent sounds sent, $taken controllers from its knob"
    status=1
fi

stop_qtractor
say "done (status $status); screenshots and logs in $out"
exit $status
