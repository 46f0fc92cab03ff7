#!/bin/bash
# In Qtractor 0.9.31 (built with VST3) under a private Xvfb driven with
# xdotool, with a simulated instrument (tools/simulated-instrument.c; its log
# counts the controllers it gets): two tracks, one plug-in variant each, both
# editors open. Track 1's editor opens first (it holds the instrument), then
# track 2's (the "already running" notice covers it).
#   - a Cutoff drag in the holder's own editor (track 1's) must reach the
#     instrument (controllers in the log);
#   - track 1's editor is closed and track 1 removed (Qtractor keeps it for
#     undo: its instance lives on); then a Cutoff drag in track 2's editor, left open,
#     must reach the instrument: track 2 takes the place once the holder
#     has gone.
# Track 2's editor's gray mean (a covered editor is dimmed) is printed before
# and after the removal, and once more after closing and opening it again.
#
#   tools/qtractor/holder-track-removed.sh [build folder] [Qtractor prefix] [out folder] [orders]
#
# A case is <track 1's variant>-<track 2's>[:reopened], vi or plain each;
# ":reopened": the session is saved with both editors open, closed and
# opened again before the drags. Default: each order, fresh and reopened. Needs what tools/qtractor/removed-track-notice.sh
# needs. Exit status 0 when every drag reached the instrument, 1 when one
# did not, 2 when a run could not get that far.
set -u
root=$(cd "$(dirname "$0")/../.." && pwd)
build=$(cd "${1:-$root/build-release}" && pwd) || exit 2
prefix=${2:-}
out=$(mkdir -p "${3:-/tmp/dulox-qtractor-holder-removed}" && cd "${3:-/tmp/dulox-qtractor-holder-removed}" && pwd)
orders=${4:-vi-plain plain-vi vi-plain:reopened plain-vi:reopened}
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
variant_name() { case $1 in vi) echo "Dulox Editor-VI" ;; plain) echo "Dulox Editor" ;; esac; }

# drag_cutoff <window> <shot name>: Cutoff dragged up; prints the
# controllers the instrument got in the 3 s from the drag's start.
drag_cutoff() {
    local mark
    eval "$(xdotool getwindowgeometry --shell "$1")"
    mark=$(grep -c ' cc ' "$DULOX_INSTRUMENT_LOG")
    xdotool mousemove $((X + 377)) $((Y + 220)) mousedown 1
    for dy in 10 20 30 40 50 60; do xdotool mousemove $((X + 377)) $((Y + 220 - dy)); sleep 0.1; done
    xdotool mouseup 1
    sleep 3
    shot "$2"
    echo $(( $(grep -c ' cc ' "$DULOX_INSTRUMENT_LOG") - mark ))
}

start_servers
status=0
for c in $orders; do
    order=${c%%:*} how=fresh
    case $c in *:*) how=${c#*:} ;; esac
    first=${order%-*} second=${order#*-}
    [ -n "$(variant_name "$first")" ] && [ -n "$(variant_name "$second")" ] || { echo "unknown order $order" >&2; exit 2; }
    tag=$order-$how
    make_session "$tag" "$(variant_name "$first")" "$(variant_name "$second")"
    start_qtractor "$work/$tag/$tag.qtr" || exit 2
    xdotool windowmove "$main_window" 0 0; sleep 1
    w1=$(step "open track 1's editor ($first)" open_editor 1 1 700 0) || exit 2
    # Live, the editor finds its bank out of step with the instrument's and
    # offers to read it: OK (the instrument answers with its bank).
    sleep 5
    eval "$(xdotool getwindowgeometry --shell "$w1")"
    xdotool mousemove $((X + 446)) $((Y + 302)) click 1
    sleep 8
    w2=$(step "open track 2's editor ($second)" open_editor 2 2 700 580) || exit 2
    if [ "$how" = reopened ]; then
        # The session saved with both editors open, closed and opened
        # again; the editors that Qtractor does not show again are opened
        # in the same order.
        # Qtractor writes only a session it counts as changed: track 1 muted
        # and unmuted (its M button) changes nothing of the plug-ins'.
        xdotool mousemove 76 206 click 1; sleep 1; xdotool click 1; sleep 1
        step "save" save_session "$work/$tag/$tag.qtr" || { status=2; stop_qtractor; continue; }
        stop_qtractor
        start_qtractor "$work/$tag/$tag.qtr" || exit 2
        xdotool windowmove "$main_window" 0 0; sleep 5
        w1=$(editor_window 1); w2=$(editor_window 2)
        say "$tag: reopened; editors Qtractor showed again: ${w1:+track 1 }${w2:+track 2}"
        [ -n "$w1" ] && xdotool windowmove "$w1" 700 0 || w1=$(step "open track 1's editor" open_editor 1 1 700 0) || exit 2
        sleep 5
        [ -n "$w2" ] && xdotool windowmove "$w2" 700 580 || w2=$(step "open track 2's editor" open_editor 2 2 700 580) || exit 2
        sleep 5
    fi
    shot $tag-1-both
    free=$(mean_of $tag-1-both "$w1"); covered=$(mean_of $tag-1-both "$w2")
    say "$tag: gray mean of track 1's editor $free, of track 2's $covered"
    if ! awk -v f="$free" -v c="$covered" 'BEGIN { exit !(f > 1.5 * c) }'; then
        say "$tag: could not set up: track 2's editor is not covered while track 1's is open"
        status=$(( status > 2 ? status : 2 )); stop_qtractor; continue
    fi
    held=$(drag_cutoff "$w1" $tag-2-holder-dragged)
    say "$tag: a Cutoff drag in the holder's editor (track 1's) brought the instrument $held controllers"

    # The holder goes for good: its editor closed (the plug-in's menu, which
    # also gives Qtractor's window the keys again), then its track removed.
    step "close track 1's editor" close_editor 1 1 || { status=2; stop_qtractor; continue; }
    step "remove track 1" remove_track 1 || { status=2; stop_qtractor; continue; }
    sleep 5
    shot $tag-3-removed
    after=$(mean_of $tag-3-removed "$w2")
    say "$tag: gray mean of track 2's editor 5 s after the removal: $after"
    taken=$(drag_cutoff "$w2" $tag-4-other-dragged)
    say "$tag: a Cutoff drag in track 2's editor after the removal brought the instrument $taken controllers"

    again=""
    if close_window 2; then
        w2=$(open_editor 2 1 700 580) && { sleep 3; shot $tag-5-reopened; again=$(mean_of $tag-5-reopened "$w2"); }
        say "$tag: gray mean of track 2's editor closed and opened again: ${again:-(not opened)}"
    fi

    if [ "$held" -gt 0 ] && [ "$taken" -gt 0 ]; then
        say "$tag: PASSED: the holder's drag sent $held controllers, and after its track was removed track 2's drag sent $taken"
    else
        say "$tag: FAILED: controllers from the holder's drag: $held, from track 2's drag after the holder's track was removed: $taken"
        status=$(( status > 1 ? status : 1 ))
    fi
    stop_qtractor
done
say "done (status $status); screenshots and logs in $out"
exit $status
