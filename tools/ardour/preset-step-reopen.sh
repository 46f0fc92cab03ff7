#!/bin/bash
# In Debian's Ardour 7 GUI under a private Xvfb driven with xdotool: two
# tracks with the instrument variant (the second, restored last, holds the
# place; a single track would be named "Track", not "Track 1"). Track 2's
# editor steps to the next
# preset with the preset selector's arrow; then
#   - Ardour must count the session as changed (its title gains "*"),
#   - the parameter values Ardour saves beside the plug-in's state (the
#     <Port> values of the session file) must follow the preset: they are
#     compared with those saved before the step;
#   - the session saved and reopened shows the same sound in the editor
#     (the editor's picture after the reopen against the one after the step).
# There is no instrument here: the editor shows the notice that no
# instrument answers, whose Continue button is pressed first. The preset
# selector lists the folder it is set to (a fresh user's: the hardware bank
# folder, empty until a bank is read): the script puts the first factory
# presets there, as a bank read would.
#
#   tools/ardour/preset-step-reopen.sh [build folder] [out folder]
#
# The build folder (default: build-release) holds the plug-ins built without
# sanitizers (-DDULOX_SANITIZE=OFF, targets DuloxEditorVI_VST3 and
# DuloxEditor_VST3). Exit status 0 when all three hold, 1 when one fails, 2
# when the run could not get that far.
set -u
root=$(cd "$(dirname "$0")/../.." && pwd)
build=$(cd "${1:-$root/build-release}" && pwd) || exit 2
out=$(mkdir -p "${2:-/tmp/dulox-ardour-preset}" && cd "${2:-/tmp/dulox-ardour-preset}" && pwd)
find_bundle() { find "$build/$1_artefacts" -maxdepth 3 -type d -name "$2.vst3" | head -n 1; }
bundle_vi=$(find_bundle DuloxEditorVI "Dulox Editor-VI")
bundle_plain=$(find_bundle DuloxEditor "Dulox Editor")
[ -n "$bundle_vi" ] && [ -n "$bundle_plain" ] || { echo "no built plug-ins in $build" >&2; exit 2; }
if ldd "$bundle_vi/Contents/x86_64-linux/Dulox Editor-VI.so" | grep -q libasan; then
    echo "the plug-ins in $build are built with AddressSanitizer; build them with -DDULOX_SANITIZE=OFF" >&2
    exit 2
fi

. "$root/tools/ardour/gui-common.sh"

make_session sound "Dulox Editor-VI" "Dulox Editor-VI" || { say "FAILED: no session"; exit 2; }

# The factory presets were unpacked when the session was made.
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

start_display

# The <Port> values Ardour saved for track 2's plug-in, one "id value" a line.
ports() {
    python3 - "$1" <<'PY'
import sys, xml.etree.ElementTree as ET
for route in ET.parse(sys.argv[1]).iter('Route'):
    if route.get('name') == 'Track 2':
        for port in route.iter('Port'):
            if port.get('id') is not None and port.get('value') is not None:
                print(port.get('id'), port.get('value'))
PY
}

press_continue() {
    eval "$(xdotool getwindowgeometry --shell "$1")"
    xdotool mousemove $((X + 446)) $((Y + host_bar + 303)) click 1
    sleep 2
}

# The next preset: the selector's lower arrow (editor pixels 668..684, 38..58).
next_preset() {
    eval "$(xdotool getwindowgeometry --shell "$1")"
    xdotool mousemove $((X + 676)) $((Y + host_bar + 48)) click 1
    sleep 3
}

title() { xdotool getwindowname "$main_window"; }

status=0
tag=step
session_file="$work/run-$tag/sound.ardour"
if start_ardour sound $tag; then (
    step "open track 2's editor" open_editor 2 > "$work/w" || exit 2
    w=$(cat "$work/w"); shot $tag-1-open
    step "press Continue on the notice that no instrument answers" press_continue "$w" || exit 2
    step "save" save_session sound $tag || exit 2
    ports "$session_file" > "$out/ports-before"
    say "$tag: title before the step: \"$(title)\"; parameter values saved: $(wc -l < "$out/ports-before")"
    step "step to the next preset" next_preset "$w" || exit 2
    shot $tag-2-stepped
    t=$(title)
    say "$tag: title after the step: \"$t\""
    step "save" save_session sound $tag || exit 2
    ports "$session_file" > "$out/ports-after"
    changed=$(paste -d' ' "$out/ports-before" "$out/ports-after" | awk '$2 != $4' | wc -l)
    say "$tag: parameter values saved that changed with the preset: $changed of $(wc -l < "$out/ports-after")"
    paste -d' ' "$out/ports-before" "$out/ports-after" | awk '$2 != $4 { print "    id " $1 ": " $2 " -> " $4 }' | head -8 >&3
    verdict=0
    case "$t" in
        \**) say "$tag: PASSED: the session counts as changed after the preset step" ;;
        *) say "$tag: FAILED: the session does not count as changed after the preset step"; verdict=1 ;;
    esac
    if [ "$changed" -gt 0 ]; then
        say "$tag: PASSED: the values Ardour saves followed the preset"
    else
        say "$tag: FAILED: the values Ardour saves beside the state are those from before the preset"
        verdict=1
    fi
    eval "$(xdotool getwindowgeometry --shell "$w")"
    echo "${WIDTH}x$((HEIGHT - host_bar))+$X+$((Y + host_bar))" > "$work/area"
    exit $verdict
); status=$?; else status=2; fi
stop_ardour

# Reopen the saved session (not a fresh copy).
if [ $status -ne 2 ] && [ -s "$work/area" ]; then
    tag=reopen
    rm -rf "$work/sound" && cp -a "$work/run-step" "$work/sound"
    if start_ardour sound $tag mixer-shown; then (
        step "open track 2's editor" open_editor 2 > "$work/w" || exit 2
        w=$(cat "$work/w")
        step "press Continue on the notice that no instrument answers" press_continue "$w" || exit 2
        shot $tag-1-open
        eval "$(xdotool getwindowgeometry --shell "$w")"
        a="${WIDTH}x$((HEIGHT - host_bar))+$X+$((Y + host_bar))"
        /usr/bin/convert "$out/step-2-stepped.png" -crop "$(cat "$work/area")" +repage "$work/stepped.png"
        /usr/bin/convert "$out/$tag-1-open.png" -crop "$a" +repage "$work/reopened.png"
        differ=$(/usr/bin/compare -fuzz 3% -metric AE "$work/reopened.png" "$work/stepped.png" null: 2>&1 | cut -d' ' -f1)
        total=$(/usr/bin/identify -format '%[fx:w*h]' "$work/reopened.png")
        say "$tag: pixels of the editor that differ from the editor after the preset step: $differ of $total"
        if awk -v d="$differ" -v t="$total" 'BEGIN { exit !(d < 0.01 * t) }'; then
            say "$tag: PASSED: the reopened session shows the sound stepped to"
        else
            say "$tag: FAILED: the reopened session shows another sound (see $out/$tag-1-open.png and $out/step-2-stepped.png)"
            exit 1
        fi
    ); r=$?; status=$(( status > r ? status : r )); else status=2; fi
    stop_ardour
fi
say "done (status $status); screenshots and logs in $out"
exit $status
