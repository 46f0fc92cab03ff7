#!/bin/bash
# In Qtractor 0.9.31 (built with VST3) under a private Xvfb driven with
# xdotool, with a simulated instrument (tools/simulated-instrument.c; its log
# counts the controllers it gets): two tracks, one of each variant. Track 1's
# editor opens (it holds the instrument), then track 2's (the other variant:
# the "already running" notice covers it). Track 1's editor is closed. Track
# 2's editor, left open, must then be served by the host: it repaints and
# takes the place (the notice goes, 4 s and 16 s after the close), and a
# Cutoff drag in it reaches the instrument (controllers in the log).
#
#   tools/qtractor/both-variants-close.sh [build folder] [Qtractor prefix] [out folder] [cases]
#
# A case is <first variant>-<second variant>:<how track 1's editor closes>,
# the variants vi or plain, the close "menu" (the plug-in's menu, Edit) or
# "window" (the window's close button); default "vi-plain:menu
# plain-vi:window". Needs what tools/qtractor/removed-track-notice.sh needs.
# Exit status 0 when every case's editor was served, 1 when one was not, 2
# when a run could not get that far.
set -u
root=$(cd "$(dirname "$0")/../.." && pwd)
build=$(cd "${1:-$root/build-release}" && pwd) || exit 2
prefix=${2:-}
out=$(mkdir -p "${3:-/tmp/dulox-qtractor-both}" && cd "${3:-/tmp/dulox-qtractor-both}" && pwd)
cases=${4:-vi-plain:menu plain-vi:window}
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

start_servers
status=0
for c in $cases; do
    first=${c%%-*} rest=${c#*-}; second=${rest%%:*} how=${c#*:}
    tag="$first-$second-$how"
    make_session "$tag" "$(variant_name "$first")" "$(variant_name "$second")"
    start_qtractor "$work/$tag/$tag.qtr" || exit 2
    w1=$(step "open track 1's editor ($first)" open_editor 1 1 700 0) || exit 2
    # Live, the editor finds its bank out of step with the instrument's and
    # offers to read it: OK (the instrument answers with its bank).
    sleep 5
    eval "$(xdotool getwindowgeometry --shell "$w1")"
    xdotool mousemove $((X + 446)) $((Y + 302)) click 1
    sleep 8
    w2=$(step "open track 2's editor ($second)" open_editor 2 2 700 580) || exit 2
    shot $tag-1-both
    free=$(mean_of $tag-1-both "$w1"); covered=$(mean_of $tag-1-both "$w2")
    say "$tag: gray mean of track 1's editor $free, of track 2's $covered"
    if ! awk -v f="$free" -v c="$covered" 'BEGIN { exit !(f > 1.5 * c) }'; then
        say "$tag: could not set up: track 2's editor is not covered while track 1's is open"
        status=$(( status > 2 ? status : 2 )); stop_qtractor; continue
    fi
    case $how in
        menu) step "close track 1's editor (its menu)" close_editor 1 1 || exit 2 ;;
        window) step "close track 1's editor (its window's close button)" close_window 1 || exit 2 ;;
    esac
    sleep 3; shot $tag-2-closed-4s; at4=$(mean_of $tag-2-closed-4s "$w2")
    sleep 12; shot $tag-3-closed-16s; at16=$(mean_of $tag-3-closed-16s "$w2")
    say "$tag: gray mean of track 2's editor 4 s after the close $at4, 16 s after $at16"

    eval "$(xdotool getwindowgeometry --shell "$w2")"
    knob="90x90+$((X + 377 - 45))+$((Y + 220 - 45))"
    mark=$(grep -c ' cc ' "$DULOX_INSTRUMENT_LOG")
    xdotool mousemove $((X + 377)) $((Y + 220)) mousedown 1
    for dy in 10 20 30 40 50 60; do xdotool mousemove $((X + 377)) $((Y + 220 - dy)); sleep 0.1; done
    xdotool mouseup 1
    sleep 3
    shot $tag-4-dragged
    /usr/bin/convert "$out/$tag-3-closed-16s.png" -crop "$knob" +repage "$work/knob-before.png"
    /usr/bin/convert "$out/$tag-4-dragged.png" -crop "$knob" +repage "$work/knob-after.png"
    moved=$(/usr/bin/compare -metric AE -fuzz 5% "$work/knob-before.png" "$work/knob-after.png" null: 2>&1 | cut -d' ' -f1)
    sent=$(( $(grep -c ' cc ' "$DULOX_INSTRUMENT_LOG") - mark ))
    say "$tag: a Cutoff drag in track 2's editor changed $moved pixels of the knob and brought the instrument $sent controllers"

    if awk -v a="$at4" -v b="$at16" -v c="$covered" 'BEGIN { exit !(a > 1.5 * c && b > 1.5 * c) }' && [ "$sent" -gt 0 ]; then
        say "$tag: PASSED: track 2's editor was served once track 1's closed"
    else
        say "$tag: FAILED: track 2's editor was left unserved (see $out/$tag-3-closed-16s.png)"
        status=$(( status > 1 ? status : 1 ))
    fi
    stop_qtractor
done
say "done (status $status); screenshots and logs in $out"
exit $status
