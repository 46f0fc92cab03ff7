#!/bin/bash
# In Debian's Ardour 7 GUI under a private Xvfb driven with xdotool, with a
# simulated instrument (tools/simulated-instrument.c, preloaded into Ardour;
# its log says what the instrument got): an Ardour preset saved while the
# track waited for the instrument, loaded later by the user.
#   Track 1 is the instrument variant, track 2 the variant of the order.
#   Track 1's editor opens first (it takes the instrument and reads its
#   sound), then closes; track 2's editor opens (it takes the place) and
#   steps to the next preset, so the instrument holds another sound than
#   track 1's. Track 1's editor opens beside it: it waits (the "already
#   running" notice). An Ardour preset P0 is saved with "+" in track 1's
#   window bar. Track 2's editor is hidden: track 1 takes the place (a
#   Cutoff drag must reach the instrument). Track 1 steps to the next preset
#   and P1 is saved with "+". Then P0 is chosen from track 1's preset menu:
#   - the instrument must get P0's sound (the last whole sound it gets is
#     the one P0.vstpreset holds);
#   - track 1's editor must not be covered by the notice (no other editor
#     is shown);
#   - a Cutoff drag in track 1's editor must reach the instrument.
# What P0.vstpreset says of the instance (pluginInstanceIsActive) is printed.
#
#   tools/ardour/waiting-preset.sh [build folder] [out folder] [orders]
#
# An order is vi-vi or vi-plain (track 1 and track 2); default both. The
# build folder (default: build-release) holds the plug-ins built without
# sanitizers (-DDULOX_SANITIZE=OFF). Needs Debian's ardour package, Xvfb,
# xdotool, ImageMagick, a C compiler, libasound2-dev and python3. Exit status
# 0 when every order passes, 1 when one fails, 2 when a run could not get
# that far.
set -u
root=$(cd "$(dirname "$0")/../.." && pwd)
build=$(cd "${1:-$root/build-release}" && pwd) || exit 2
out=$(mkdir -p "${2:-/tmp/dulox-ardour-waiting-preset}" && cd "${2:-/tmp/dulox-ardour-waiting-preset}" && pwd)
orders=${3:-vi-vi vi-plain}
find_bundle() { find "$build/$1_artefacts" -maxdepth 3 -type d -name "$2.vst3" | head -n 1; }
bundle_vi=$(find_bundle DuloxEditorVI "Dulox Editor-VI")
bundle_plain=$(find_bundle DuloxEditor "Dulox Editor")
[ -n "$bundle_vi" ] && [ -n "$bundle_plain" ] || { echo "no built plug-ins in $build" >&2; exit 2; }
if ldd "$bundle_vi/Contents/x86_64-linux/Dulox Editor-VI.so" | grep -q libasan; then
    echo "the plug-ins in $build are built with AddressSanitizer; build them with -DDULOX_SANITIZE=OFF" >&2
    exit 2
fi

. "$root/tools/ardour/gui-common.sh"

cc -shared -fPIC -O1 -o "$work/instrument.so" "$root/tools/simulated-instrument.c" -lasound -lpthread \
    || { echo "the simulated instrument does not build (libasound2-dev)" >&2; exit 2; }
ardour_preload="$work/instrument.so"

variant_name() { case $1 in vi) echo "Dulox Editor-VI" ;; plain) echo "Dulox Editor" ;; esac; }
for order in $orders; do
    [ -n "$(variant_name "${order%-*}")" ] && [ -n "$(variant_name "${order#*-}")" ] || { echo "unknown order $order" >&2; exit 2; }
    make_session "$order" "$(variant_name "${order%-*}")" "$(variant_name "${order#*-}")" || { say "FAILED: no session"; exit 2; }
done

# The factory presets were unpacked when the sessions were made. The
# preset selector lists the hardware bank folder: the first factory presets
# go there, as a bank read would put them.
factory=$(find "$HOME" -type d -name "Factory Presets" | head -1)
[ -n "$factory" ] || { say "FAILED: no factory presets unpacked under $HOME"; exit 2; }
bank="$(dirname "$(dirname "$factory")")/Hardware bank"
mkdir -p "$bank"
n=0
find "$factory" -maxdepth 1 -name "*.syx" | sort | head -8 | while read -r f; do
    cp "$f" "$bank/$(printf '%03d' "$n").syx"; n=$((n + 1))
done
# The instrument's edit buffer: the fifth factory sound; its bank: the first eight.
export DULOX_INSTRUMENT_LOG="$out/instrument.log"
export DULOX_INSTRUMENT_SOUNDS="$( (find "$factory" -maxdepth 1 -name "*.syx" | sort | sed -n 5p
                                   find "$factory" -maxdepth 1 -name "*.syx" | sort | head -8) | paste -sd:)"
rm -f "$DULOX_INSTRUMENT_LOG"; touch "$DULOX_INSTRUMENT_LOG"

start_display

# The places in Ardour's bar above a plug-in's editor (window pixels from
# its right edge and its top; the bar's items keep to the right): the preset
# menu and its "+" (save a new preset).
preset_menu_dx=252 add_dx=201 bar_y=17

# Presses the button of a notice over the editor (the notice that the bank
# is out of step, or that no instrument answers), if there is one.
press_notice_button() {
    eval "$(xdotool getwindowgeometry --shell "$1")"
    xdotool mousemove $((X + 446)) $((Y + host_bar + 303)) click 1
    sleep 3
}
next_preset() {
    eval "$(xdotool getwindowgeometry --shell "$1")"
    xdotool mousemove $((X + 676)) $((Y + host_bar + 48)) click 1
    sleep 3
}
# drag_cutoff <window> <shot>: prints the controllers the instrument got in
# the 3 s from the drag's start.
drag_cutoff() {
    local mark
    mark=$(grep -c ' cc ' "$DULOX_INSTRUMENT_LOG")
    eval "$(xdotool getwindowgeometry --shell "$1")"
    xdotool mousemove $((X + 370)) $((Y + 250)) mousedown 1
    for dy in 10 20 30 40 50 60; do xdotool mousemove $((X + 370)) $((Y + 250 - dy)); sleep 0.1; done
    xdotool mouseup 1
    sleep 3
    shot "$2"
    echo $(( $(grep -c ' cc ' "$DULOX_INSTRUMENT_LOG") - mark ))
}
# save_preset <window> <name>: "+" in the window's bar, the name, Return;
# waits for the preset file.
save_preset() {
    local d
    eval "$(xdotool getwindowgeometry --shell "$1")"
    xdotool mousemove $((X + WIDTH - add_dx)) $((Y + bar_y)) click 1
    for _ in $(seq 1 20); do
        d=$(xdotool search --onlyvisible --name "^New Preset" 2>/dev/null | head -1)
        [ -n "$d" ] && break
        sleep 0.5
    done
    [ -n "$d" ] || { shot "$tag-no-preset-dialog"; return 1; }
    xdotool windowfocus --sync "$d" 2>/dev/null || xdotool windowfocus "$d"
    xdotool key ctrl+a
    xdotool type --delay 80 "$2"
    xdotool key Return
    for _ in $(seq 1 20); do
        [ -n "$(find "$HOME" -name "$2.vstpreset" -newer "$work/order-start" 2>/dev/null | head -1)" ] && { sleep 1; return 0; }
        sleep 0.5
    done
    return 1
}
# load_first_preset <window>: the preset menu in the window's bar, its
# first item (the presets are listed by name, and the plug-in has no
# factory presets of the host's kind: P0).
load_first_preset() {
    eval "$(xdotool getwindowgeometry --shell "$1")"
    xdotool mousemove $((X + WIDTH - preset_menu_dx)) $((Y + bar_y)) click 1
    sleep 1.5
    shot "$tag-preset-menu"
    xdotool key Home
    sleep 0.5
    xdotool key Return
    sleep 3
}
# The name of the sound a .vstpreset holds (spaces as "_", as the
# instrument's log writes it), and its settings' text.
cat > "$work/preset-sound.py" <<'PY'
import re, sys
raw = open(sys.argv[1], 'rb').read()
i = raw.find(b'\xf0\x04\x18')
while i >= 0 and not (i + 381 <= len(raw) and raw[i + 380] == 0xF7):
    i = raw.find(b'\xf0\x04\x18', i + 1)
if i < 0: sys.exit('no sound in ' + sys.argv[1])
d = raw[i + 32:i + 380]
w = [((d[k] & 0x0F) << 12) | (d[k + 1] << 6) | d[k + 2] for k in range(0, len(d), 3)]
print((''.join(chr(v) for v in w[1:17] if 32 <= v < 127).rstrip() or '(unnamed)').replace(' ', '_'))
m = re.search(rb'pluginInstanceIsActive="(\d)"', raw[i + 381:])
print(m.group(1).decode() if m else '-')
PY

# hide_window <window>: closes it as a window manager's close button would;
# Ardour hides a plug-in's window so closed.
cc -O1 -o "$work/close-window" "$root/tools/qtractor/close-window.c" -lX11 \
    || { echo "the window closer does not build (libx11-dev)" >&2; exit 2; }
# hide_track2_editor: a double-click on track 2's plug-in in the mixer (the
# first may only raise a window that is not on top: then a second), else
# the window's close button.
shown2() { [ -n "$(xdotool search --onlyvisible --name "^Track 2: Dulox Editor" 2>/dev/null)" ]; }
hide_track2_editor() {
    local try
    for try in 1 2; do
        toggle_editor 2
        for _ in $(seq 1 6); do shown2 || { sleep 1; say "$tag: (hidden by double-click $try in the mixer)"; return 0; }; sleep 0.5; done
    done
    say "$tag: (the mixer did not hide it: its window's close button)"
    hide_window "$1"
}
hide_window() {
    "$work/close-window" "$1" || return 1
    for _ in $(seq 1 20); do
        [ -z "$(xdotool search --onlyvisible --name "^Track 2: Dulox Editor" 2>/dev/null)" ] && { sleep 1; return 0; }
        sleep 0.5
    done
    return 1
}

status=0
fail() { status=$(( status > $1 ? status : $1 )); }
for tag in $orders; do
    # Each order saves its own P0 and P1.
    rm -rf "$HOME/.vst3/presets"
    touch "$work/order-start"
    if start_ardour "$tag" "$tag"; then (
        step "open track 1's editor (it takes the instrument)" open_editor 1 > "$work/w1" || exit 2
        w1=$(cat "$work/w1")
        step "press the notice's button" press_notice_button "$w1" || exit 2
        sleep 3
        shot $tag-1-track1-first
        step "close track 1's editor" close_editor 1 || exit 2
        step "open track 2's editor (it takes the place)" open_editor 2 > "$work/w2" || exit 2
        w2=$(cat "$work/w2")
        sleep 5
        step "press the notice's button" press_notice_button "$w2" || exit 2
        sleep 3
        step "step track 2 to the next preset" next_preset "$w2" || exit 2
        xdotool windowmove "$w2" "$aside_x" "$aside_y"; sleep 1
        step "open track 1's editor beside it (it waits)" open_editor 1 > "$work/w1" || exit 2
        w1=$(cat "$work/w1")
        xdotool windowmove "$w1" 0 300; sleep 2
        shot $tag-2-waiting; waiting=$(judge_notice "$w1" $tag-2-waiting)
        say "$tag: track 1's editor while track 2's is shown: $waiting"
        [ "$waiting" = covered ] || { say "$tag: could not set up: track 1's editor does not wait while track 2's is shown"; exit 2; }
        step "save preset P0 with + in track 1's window" save_preset "$w1" P0 || exit 2
        read -r p0 p0_active < <(python3 "$work/preset-sound.py" "$(find "$HOME" -name P0.vstpreset | head -1)" | paste -sd' ')
        say "$tag: P0 holds \"$p0\", pluginInstanceIsActive=\"$p0_active\""
        step "hide track 2's editor" hide_track2_editor "$w2" || exit 2
        sleep 3
        shot $tag-3-taken; taken=$(judge_notice "$w1" $tag-3-taken)
        say "$tag: track 1's editor once track 2's is hidden: $taken"
        press_notice_button "$w1"
        sent=$(drag_cutoff "$w1" $tag-4-dragged)
        say "$tag: a Cutoff drag in track 1's editor brought the instrument $sent controllers"
        step "step track 1 to the next preset" next_preset "$w1" || exit 2
        step "save preset P1 with + in track 1's window" save_preset "$w1" P1 || exit 2
        read -r p1 p1_active < <(python3 "$work/preset-sound.py" "$(find "$HOME" -name P1.vstpreset | head -1)" | paste -sd' ')
        say "$tag: P1 holds \"$p1\", pluginInstanceIsActive=\"$p1_active\""
        [ "$p1" != "$p0" ] || say "$tag: (P1's sound bears P0's name: the sound is told by its name, so what follows shows whether a sound of that name came, not which of the two)"
        mark=$(wc -l < "$DULOX_INSTRUMENT_LOG")
        step "choose P0 in track 1's preset menu" load_first_preset "$w1" || exit 2
        sleep 5
        shot $tag-5-loaded; after=$(judge_notice "$w1" $tag-5-loaded)
        tail -n +"$((mark + 1))" "$DULOX_INSTRUMENT_LOG" > "$out/$tag-after-load.log"
        got=$(grep ' got-sound ' "$out/$tag-after-load.log" | grep -v '(slot)' | awk '{ printf "%s ", $4 }')
        last=$(grep ' got-sound ' "$out/$tag-after-load.log" | grep -v '(slot)' | tail -1 | awk '{ print $4 }')
        say "$tag: after P0 was chosen the instrument got the sounds: ${got:-none}"
        say "$tag: track 1's editor after P0 was chosen: $after"
        press_notice_button "$w1"
        dragged=$(drag_cutoff "$w1" $tag-6-dragged)
        say "$tag: a Cutoff drag in track 1's editor after P0 brought the instrument $dragged controllers"
        verdict=0
        [ "$last" = "$p0" ] || { say "$tag: FAILED: the instrument did not end on P0's sound \"$p0\" (it ended on \"${last:-nothing new}\")"; verdict=1; }
        [ "$after" = free ] || { say "$tag: FAILED: track 1's editor is covered by the notice though no other editor is shown"; verdict=1; }
        [ "$dragged" -gt 0 ] || { say "$tag: FAILED: a drag in track 1's editor after P0 sent no controller"; verdict=1; }
        [ $verdict -eq 0 ] && say "$tag: PASSED: P0, saved while track 1 waited, put its sound on the instrument; the editor stays free and its drag sent $dragged controllers"
        exit $verdict
    ); fail $?; else fail 2; fi
    stop_ardour
done
say "done (status $status); screenshots and logs in $out"
exit $status
