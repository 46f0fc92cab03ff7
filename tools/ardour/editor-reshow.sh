#!/bin/bash
# Reruns, in Debian's Ardour 7 GUI under a private Xvfb driven with xdotool,
# the two scenarios of a host that keeps editors and only maps and unmaps
# its own window around them:
#   reshow:  two tracks of one variant, the second holds the place; open its
#            editor, then the first's (notice: the holder's editor shows),
#            close both, remove the second track, open the first's editor
#            again: it must take the place (no notice).
#   repaint: open the second's editor, drag a knob, close it; open the first's, close it;
#            remove the second track; open the first's again: it must paint.
# Usage: tools/ardour/editor-reshow.sh <DuloxEditor.vst3 bundle> [out folder]
# The bundle must be built without sanitizers (Ardour does not start with
# the sanitizer runtime preloaded), e.g. a Release build with
# -DDULOX_SANITIZE=OFF and the target DuloxEditor_VST3.
# Screenshots and Ardour's logs go into the out folder; the exit status is 0
# when both scenarios pass, 1 when one fails, 2 when the run could not get
# that far.
# Ardour's windows are driven at fixed places: the screen is 1600x1200 and
# Ardour puts its main window at 0,0 with the mixer's strips at the left.
set -u
bundle=$(readlink -f "${1:?path of the built Dulox Editor.vst3 bundle}")
out=$(readlink -f "${2:-/tmp/dulox-ardour-reshow}")
mkdir -p "$out"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" XDG_RUNTIME_DIR="$work/run"
mkdir -p "$HOME/.vst3" "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
ln -s "$bundle" "$HOME/.vst3/"
# Ardour has been run before: no first-run wizard. There is no sound card
# here: the engine is the dummy backend (hidden unless asked for), started
# as the last one used, without the audio setup dialog.
mkdir -p "$XDG_CONFIG_HOME/ardour7" && touch "$XDG_CONFIG_HOME/ardour7/.a7"
cat > "$XDG_CONFIG_HOME/ardour7/config" <<'XML'
<?xml version="1.0" encoding="UTF-8"?>
<Ardour>
  <Config>
    <Option name="try-autostart-engine" value="1"/>
    <Option name="hide-dummy-backend" value="0"/>
  </Config>
  <Extra>
    <AudioMIDISetup>
      <EngineStates>
        <State backend="None (Dummy)" driver="Normal Speed" device="Silence" input-device="" output-device="" sample-rate="48000" buffer-size="1024" n-periods="0" input-latency="0" output-latency="0" lm-input="" lm-output="" active="1" use-buffered-io="0" midi-option="1 in, 1 out, Silence" lru="1">
          <MIDIDevices/>
        </State>
      </EngineStates>
    </AudioMIDISetup>
  </Extra>
</Ardour>
XML

exec 3>&1
say() { echo "[$(date -u +%T)] $*" >&3; }
shot() { /usr/bin/import -display "$DISPLAY" -window root "$out/$1.png" 2>/dev/null && say "screenshot $out/$1.png"; }

# The session: two MIDI tracks, the plain variant on each (headless).
cat > "$work/make-session.lua" <<LUA
local s = create_session ("$work/session", "reshow", 48000)
assert (s, "no session")
local tracks = s:new_midi_track (ARDOUR.ChanCount (ARDOUR.DataType ("midi"), 1), ARDOUR.ChanCount (ARDOUR.DataType ("midi"), 1),
                                 true, ARDOUR.PluginInfo (), nil, nil, 2, "Track",
                                 ARDOUR.PresentationInfo.max_order, ARDOUR.TrackMode.Normal, true, false)
for t in tracks:iter () do
  local p = ARDOUR.LuaAPI.new_plugin (s, "Dulox Editor", ARDOUR.PluginType.VST3, "")
  assert (not p:isnil (), "the plug-in was not found")
  t:add_processor_by_index (p, 0, nil, true)
  print ("added to " .. t:name ())
end
s:save_state ("", false, false, false, false, false)
close_session ()
print ("session saved")
LUA

say "indexing the plug-in for Ardour"
LD_LIBRARY_PATH=/usr/lib/ardour7 /usr/lib/ardour7/ardour-vst3-scanner -f "$HOME/.vst3/$(basename "$bundle")" 2>&1 | grep -v "^ALSA" | tail -2

say "making the session"
ardour7-lua "$work/make-session.lua" > "$out/make-session.log" 2>&1
grep -v "^ALSA" "$out/make-session.log" | tail -3
if ! grep -q "session saved" "$out/make-session.log"; then
    say "FAILED: no session (see $out/make-session.log)"
    exit 2
fi

display=:$(( 90 + RANDOM % 100 ))
while [ -e "/tmp/.X11-unix/X${display#:}" ] || [ -e "/tmp/.X${display#:}-lock" ]; do
    display=:$(( 90 + RANDOM % 100 ))
done
Xvfb "$display" -screen 0 1600x1200x24 -nolisten tcp > "$out/xvfb.log" 2>&1 &
xvfb=$!
ardour=""
stop_ardour() {
    [ -n "$ardour" ] || return 0
    kill "$ardour" 2>/dev/null
    for _ in $(seq 1 20); do kill -0 "$ardour" 2>/dev/null || break; sleep 0.5; done
    kill -9 "$ardour" 2>/dev/null
    wait "$ardour" 2>/dev/null
    ardour=""
}
trap 'stop_ardour; kill "$xvfb" 2>/dev/null; wait "$xvfb" 2>/dev/null; rm -rf "$work"' EXIT
export DISPLAY=$display
for _ in $(seq 1 20); do xdotool getmouselocation > /dev/null 2>&1 && break; sleep 0.5; done

# Where things are in the mixer (screen pixels).
proc_x=(0 331 442)      # the plug-in's row in the processor box of track 1, 2
proc_y=195
name_x=(0 331 441)      # the track's name button
name_y=139
aside_x=680 aside_y=540 # where an editor window is put so that the strips show

# The gray mean (0..1) of a window's plug-in area (below the host's bar),
# from the screenshot named.
host_bar=34
area() {
    eval "$(xdotool getwindowgeometry --shell "$1")"
    echo "${WIDTH}x$((HEIGHT - host_bar))+$X+$((Y + host_bar))"
}
mean() { /usr/bin/convert "$out/$1.png" -crop "$2" +repage -colorspace gray -format '%[fx:mean]' info:; }

editor_window() { xdotool search --onlyvisible --name "^Track $1: Dulox Editor" 2>/dev/null | head -1; }

# Double-clicks the plug-in of track n in the mixer: shows its editor, or
# hides it when it is shown.
toggle_editor() { xdotool mousemove "${proc_x[$1]}" "$proc_y" click --repeat 2 --delay 80 1; }

open_editor() {
    local w
    toggle_editor "$1"
    for _ in $(seq 1 40); do
        w=$(editor_window "$1")
        [ -n "$w" ] && { sleep 3; echo "$w"; return 0; }
        sleep 0.5
    done
    return 1
}

close_editor() {
    local w
    w=$(editor_window "$1")
    [ -n "$w" ] || return 0
    xdotool windowmove "$w" "$aside_x" "$aside_y"
    sleep 1
    toggle_editor "$1"
    for _ in $(seq 1 40); do
        [ -z "$(editor_window "$1")" ] && { sleep 1; return 0; }
        sleep 0.5
    done
    return 1
}

# Drags the Cutoff knob of the editor in window w up by 60 pixels.
drag_knob() {
    eval "$(xdotool getwindowgeometry --shell "$1")"
    xdotool mousemove $((X + 370)) $((Y + 250)) mousedown 1
    for dy in 10 20 30 40 50 60; do xdotool mousemove $((X + 370)) $((Y + 250 - dy)); sleep 0.1; done
    xdotool mouseup 1
    sleep 1
}

remove_track() {
    local d
    xdotool mousemove "${name_x[$1]}" "$name_y" click 1
    sleep 1.5
    xdotool key Up Return            # the last item of the menu: Remove
    for _ in $(seq 1 20); do
        d=$(xdotool search --onlyvisible --name "^Remove track" 2>/dev/null | head -1)
        [ -n "$d" ] && break
        sleep 0.5
    done
    [ -n "$d" ] || return 1
    eval "$(xdotool getwindowgeometry --shell "$d")"
    xdotool mousemove $((X + 432)) $((Y + 74)) click 1    # "Yes, remove it."
    for _ in $(seq 1 20); do
        [ -z "$(xdotool search --onlyvisible --name "^Remove track" 2>/dev/null)" ] && { sleep 2; return 0; }
        sleep 0.5
    done
    return 1
}

# Starts Ardour on a fresh copy of the session and shows the mixer.
start_ardour() {
    local tag=$1 main=""
    rm -rf "$work/$tag" && cp -a "$work/session" "$work/$tag"
    say "$tag: starting Ardour on $DISPLAY"
    ardour "$work/$tag/reshow.ardour" > "$out/ardour-$tag.log" 2>&1 &
    ardour=$!
    for _ in $(seq 1 90); do
        main=$(xdotool search --onlyvisible --name "reshow - Ardour$" 2>/dev/null | head -1)
        [ -n "$main" ] && break
        sleep 2
    done
    if [ -z "$main" ]; then
        shot "$tag-no-window"
        say "$tag: FAILED: Ardour's session window did not appear in 180 s (see $out/ardour-$tag.log)"
        return 1
    fi
    sleep 5
    xdotool key --window "$main" alt+m
    sleep 3
    shot "$tag-mixer"
}

step() { say "$1: $2"; shift 2; "$@" || { shot "$tag-stuck"; say "$tag: FAILED at this step"; return 1; }; }

status=0

tag=reshow
if start_ardour $tag; then (
    # Track 2's editor shown keeps the place from track 1's: the notice.
    step $tag "open track 2's editor (it holds the place)" open_editor 2 > "$work/w2" || exit 1
    xdotool windowmove "$(cat "$work/w2")" "$aside_x" "$aside_y"; sleep 1
    step $tag "open track 1's editor" open_editor 1 > "$work/w" || exit 1
    w=$(cat "$work/w"); shot $tag-1-first; a=$(area "$w"); first=$(mean $tag-1-first "$a")
    step $tag "close it" close_editor 1 || exit 1
    step $tag "close track 2's editor" close_editor 2 || exit 1
    step $tag "remove track 2" remove_track 2 || exit 1
    shot $tag-2-removed
    step $tag "open track 1's editor again" open_editor 1 > "$work/w" || exit 1
    w=$(cat "$work/w"); shot $tag-3-again; a=$(area "$w"); again=$(mean $tag-3-again "$a")
    # The Continue button of the notice that no instrument answers (none is
    # connected here) lies over the Cutoff knob, which is darker.
    eval "$(xdotool getwindowgeometry --shell "$w")"
    button=$(mean $tag-3-again "62x25+$((X + 415))+$((Y + host_bar + 291))")
    say "$tag: gray mean of the plug-in area: $first when track 2 held the place, $again shown again (notice button place: $button)"
    # Covered by the "already running" notice, the editor is dimmed; one that
    # took the place is not, or shows the other notice with its button.
    if awk -v f="$first" -v a="$again" 'BEGIN { exit !(a > 2 * f && a > 0.08) }'; then
        say "$tag: PASSED: the editor shown again took the place (no notice)"
    elif awk -v b="$button" 'BEGIN { exit !(b > 0.4) }'; then
        say "$tag: PASSED: the editor shown again took the place (it looked for the instrument: the notice that none answers shows)"
    else
        say "$tag: FAILED: the editor shown again is still covered (see $out/$tag-3-again.png)"
        exit 1
    fi
) || status=1; else status=2; fi
stop_ardour

tag=repaint
if [ $status -ne 2 ] && start_ardour $tag; then (
    step $tag "open track 2's editor" open_editor 2 > "$work/w" || exit 1
    step $tag "drag its Cutoff knob" drag_knob "$(cat "$work/w")" || exit 1
    shot $tag-1-second; ref=$(area "$(cat "$work/w")")
    step $tag "close it" close_editor 2 || exit 1
    step $tag "open track 1's editor" open_editor 1 > /dev/null || exit 1
    shot $tag-2-first
    step $tag "close it" close_editor 1 || exit 1
    step $tag "remove track 2" remove_track 2 || exit 1
    shot $tag-3-before
    step $tag "open track 1's editor again" open_editor 1 > "$work/w" || exit 1
    w=$(cat "$work/w"); shot $tag-4-again; a=$(area "$w")
    # A painted editor looks like track 2's as it was painted (but for the
    # knob dragged there); an unpainted one shows whatever the screen held.
    # Compared at a tenth of the size, so that a pixel's shift does not count.
    /usr/bin/convert "$out/$tag-1-second.png" -crop "$ref" +repage -scale 10% "$work/painted.png"
    /usr/bin/convert "$out/$tag-4-again.png" -crop "$a" +repage -scale 10% "$work/again.png"
    changed=$(/usr/bin/compare -fuzz 5% -metric AE "$work/again.png" "$work/painted.png" null: 2>&1 | cut -d' ' -f1)
    total=$(/usr/bin/identify -format '%[fx:w*h]' "$work/again.png")
    say "$tag: pixels (at a tenth of the size) of the plug-in area that differ from track 2's editor as painted: $changed of $total"
    if awk -v c="$changed" -v t="$total" 'BEGIN { exit !(c < 0.25 * t) }'; then
        say "$tag: PASSED: the editor shown again painted"
    else
        say "$tag: FAILED: the editor shown again did not paint (see $out/$tag-4-again.png)"
        exit 1
    fi
) || status=$(( status > 1 ? status : 1 )); elif [ $status -ne 2 ]; then status=2; fi
stop_ardour
say "done (status $status); screenshots and logs in $out"
exit $status
