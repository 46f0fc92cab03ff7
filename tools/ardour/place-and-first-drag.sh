#!/bin/bash
# In Debian's Ardour 7 GUI under a private Xvfb driven with xdotool:
#   place:  tracks VI, plain, VI; the third holds the place (the instance
#           Ardour restores last) and shows no editor. Open track 1's editor,
#           close it, remove track 3, open track 1's editor again: it must
#           have the place (no "already running" notice), though the plain
#           instance, which has no editor, is still there. Whether it had the
#           place at its first opening is printed too.
#   fresh:  tracks VI, VI; the second holds the place. Its own editor, made
#           fresh: a drag of Cutoff changes the Cutoff value Ardour saves
#           (the check of the measure itself).
#   drag:   the same session. Open track 2's editor, then track 1's (the
#           notice: the holder shows its editor), close both, remove track 2,
#           open track 1's editor again (it takes the place as it shows),
#           then drag Cutoff: the first drag must change the value Ardour
#           saves.
# There is no instrument here: an editor that has the place shows the notice
# that no instrument answers, whose Continue button is pressed before a drag.
# The value is the <Port id="16"> (Filter Cutoff) of the track's plug-in in
# the session file, saved with Ctrl+S before and after the drag.
#
#   tools/ardour/place-and-first-drag.sh [build folder] [out folder] [scenarios]
#
# The build folder (default: build-release) holds the plug-ins built without
# sanitizers (-DDULOX_SANITIZE=OFF, targets DuloxEditorVI_VST3 and
# DuloxEditor_VST3); scenarios default to "place fresh drag". Screenshots and
# Ardour's logs go into the out folder. Exit status 0 when every scenario
# passes, 1 when one fails, 2 when a run could not get that far.
set -u
root=$(cd "$(dirname "$0")/../.." && pwd)
build=$(cd "${1:-$root/build-release}" && pwd) || exit 2
out=$(mkdir -p "${2:-/tmp/dulox-ardour-place}" && cd "${2:-/tmp/dulox-ardour-place}" && pwd)
scenarios=${3:-place fresh drag}
find_bundle() { find "$build/$1_artefacts" -maxdepth 3 -type d -name "$2.vst3" | head -n 1; }
bundle_vi=$(find_bundle DuloxEditorVI "Dulox Editor-VI")
bundle_plain=$(find_bundle DuloxEditor "Dulox Editor")
[ -n "$bundle_vi" ] && [ -n "$bundle_plain" ] || { echo "no built plug-ins in $build" >&2; exit 2; }
if ldd "$bundle_vi/Contents/x86_64-linux/Dulox Editor-VI.so" | grep -q libasan; then
    echo "the plug-ins in $build are built with AddressSanitizer; build them with -DDULOX_SANITIZE=OFF" >&2
    exit 2
fi

. "$root/tools/ardour/gui-common.sh"

make_session place "Dulox Editor-VI" "Dulox Editor" "Dulox Editor-VI" || { say "FAILED: no session"; exit 2; }
make_session drag "Dulox Editor-VI" "Dulox Editor-VI" || { say "FAILED: no session"; exit 2; }
start_display

# The Filter Cutoff value Ardour saved for track n's plug-in.
cutoff() {
    python3 - "$work/run-$2/$1.ardour" "Track $3" <<'PY'
import sys, xml.etree.ElementTree as ET
for route in ET.parse(sys.argv[1]).iter('Route'):
    if route.get('name') == sys.argv[2]:
        for port in route.iter('Port'):
            if port.get('id') == '16' and port.get('value') is not None:
                print(port.get('value')); sys.exit(0)
print('none')
PY
}

# Presses the Continue button of the notice that no instrument answers.
press_continue() {
    eval "$(xdotool getwindowgeometry --shell "$1")"
    xdotool mousemove $((X + 446)) $((Y + host_bar + 303)) click 1
    sleep 2
}

# Drags the Cutoff knob of the editor in window w by 60 pixels, up or (with
# "down") down, so that a value at an end of its range still moves; a
# screenshot while the button is still down shows the knob's popup.
drag_cutoff() {
    local sign=-1
    [ "${3:-up}" = down ] && sign=1
    eval "$(xdotool getwindowgeometry --shell "$1")"
    xdotool mousemove $((X + 370)) $((Y + 250)) mousedown 1
    for dy in 10 20 30 40 50 60; do xdotool mousemove $((X + 370)) $((Y + 250 + sign * dy)); sleep 0.1; done
    sleep 0.5
    shot "$2"
    xdotool mouseup 1
    sleep 1
}

# Saves, drags Cutoff in track n's editor (window w), saves again: prints
# "<before> <after>".
drag_and_compare() {
    local session=$1 n=$2 w=$3 before after
    save_session "$session" "$tag" || return 1
    before=$(cutoff "$session" "$tag" "$n")
    # A fresh instance's Cutoff is at the top of its range.
    local direction=up
    awk -v v="$before" 'BEGIN { exit !(v + 0 >= 0.5) }' && direction=down
    drag_cutoff "$w" "$tag-dragging" "$direction"
    save_session "$session" "$tag" || return 1
    after=$(cutoff "$session" "$tag" "$n")
    echo "$before $after"
}

status=0
fail() { status=$(( status > $1 ? status : $1 )); }

for tag in $scenarios; do
    case $tag in
    place)
        if start_ardour place $tag; then (
            step "open track 1's editor (track 3 holds the place, its editor closed)" open_editor 1 > "$work/w" || exit 2
            w=$(cat "$work/w"); shot $tag-1-first; first=$(judge_notice "$w" $tag-1-first)
            say "$tag: track 1's editor at its first opening: $first"
            step "close it" close_editor 1 || exit 2
            step "remove track 3" remove_track 3 || exit 2
            shot $tag-2-removed
            step "open track 1's editor again" open_editor 1 > "$work/w" || exit 2
            w=$(cat "$work/w"); shot $tag-3-again; again=$(judge_notice "$w" $tag-3-again)
            if [ "$again" = free ]; then
                say "$tag: PASSED: track 1's editor shown again has the place"
            else
                say "$tag: FAILED: track 1's editor shown again still bears the notice (see $out/$tag-3-again.png)"
                exit 1
            fi
        ); fail $?; else fail 2; fi
        stop_ardour ;;
    fresh)
        if start_ardour drag $tag; then (
            step "open track 2's editor (it holds the place)" open_editor 2 > "$work/w" || exit 2
            w=$(cat "$work/w"); shot $tag-1-open
            step "press Continue on the notice that no instrument answers" press_continue "$w" || exit 2
            shot $tag-2-continued
            step "drag Cutoff, saving before and after" drag_and_compare drag 2 "$w" > "$work/values" || exit 2
            read -r before after < "$work/values"
            say "$tag: Cutoff saved for track 2: $before before the drag, $after after"
            if [ "$before" != "$after" ] && [ "$after" != none ]; then
                say "$tag: PASSED: a drag in a fresh editor changes the value (the measure works)"
            else
                say "$tag: FAILED: the drag changed nothing even in a fresh editor (see $out/$tag-dragging.png)"
                exit 1
            fi
        ); fail $?; else fail 2; fi
        stop_ardour ;;
    drag)
        if start_ardour drag $tag; then (
            step "open track 2's editor (it holds the place)" open_editor 2 > "$work/w2" || exit 2
            # Out of the way of the mixer strips, still shown.
            xdotool windowmove "$(cat "$work/w2")" "$aside_x" "$aside_y"; sleep 1
            step "open track 1's editor" open_editor 1 > "$work/w" || exit 2
            w=$(cat "$work/w"); shot $tag-1-first; first=$(judge_notice "$w" $tag-1-first)
            say "$tag: track 1's editor while track 2's is shown: $first"
            [ "$first" = covered ] || { say "$tag: FAILED: track 1's editor took the place from a holder showing its editor"; exit 1; }
            step "close it" close_editor 1 || exit 2
            step "close track 2's editor" close_editor 2 || exit 2
            step "remove track 2" remove_track 2 || exit 2
            step "open track 1's editor again" open_editor 1 > "$work/w" || exit 2
            w=$(cat "$work/w"); shot $tag-2-again; again=$(judge_notice "$w" $tag-2-again)
            [ "$again" = free ] || { say "$tag: FAILED: track 1's editor shown again did not take the place"; exit 1; }
            step "press Continue on the notice that no instrument answers" press_continue "$w" || exit 2
            shot $tag-3-continued
            step "drag Cutoff, saving before and after" drag_and_compare drag 1 "$w" > "$work/values" || exit 2
            read -r before after < "$work/values"
            say "$tag: Cutoff saved for track 1: $before before the first drag, $after after"
            if [ "$before" != "$after" ] && [ "$after" != none ]; then
                say "$tag: PASSED: the first Cutoff drag after the takeover changed the value"
            else
                say "$tag: FAILED: the first Cutoff drag after the takeover changed nothing (see $out/$tag-dragging.png)"
                exit 1
            fi
        ); fail $?; else fail 2; fi
        stop_ardour ;;
    esac
done
say "done (status $status); screenshots and logs in $out"
exit $status
