#!/bin/bash
# Reruns, in Debian's Ardour 7 GUI under a private Xvfb driven with xdotool,
# the two scenarios of a host that keeps editors and only maps and unmaps
# its own window around them:
#   reshow:  two tracks of one variant, the second holds the place; open the
#            first's editor (notice), close it, remove the second track, open
#            the first's editor again: it must take the place (no notice).
#   repaint: open the second's editor, close it; open the first's, close it;
#            remove the second track; open the first's again: it must paint.
# Usage: tools/ardour/editor-reshow.sh <DuloxEditor.vst3 bundle> [out folder]
# Screenshots and Ardour's log go into the out folder.
set -u
bundle=$(readlink -f "${1:?path of the built Dulox Editor.vst3 bundle}")
out=$(readlink -f "${2:-/tmp/dulox-ardour-reshow}")
mkdir -p "$out"
work=$(mktemp -d)
export HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" XDG_RUNTIME_DIR="$work/run"
mkdir -p "$HOME/.vst3" "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
ln -s "$bundle" "$HOME/.vst3/"
# Ardour has been run before: no first-run wizard.
mkdir -p "$XDG_CONFIG_HOME/ardour7" && touch "$XDG_CONFIG_HOME/ardour7/.a7"

say() { echo "[$(date -u +%T)] $*"; }
shot() { import -display "$DISPLAY" -window root "$out/$1.png" 2>/dev/null && say "screenshot $out/$1.png"; }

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
tail -3 "$out/make-session.log"
if ! grep -q "session saved" "$out/make-session.log"; then
    say "FAILED: no session (see $out/make-session.log)"
    exit 1
fi

display=:$(( 90 + RANDOM % 100 ))
Xvfb "$display" -screen 0 1600x1200x24 -nolisten tcp > "$out/xvfb.log" 2>&1 &
xvfb=$!
trap 'kill "$ardour" 2>/dev/null; sleep 2; kill "$xvfb" 2>/dev/null; rm -rf "$work"' EXIT
export DISPLAY=$display
sleep 2

say "starting Ardour on $DISPLAY"
ardour "$work/session/reshow.ardour" > "$out/ardour.log" 2>&1 &
ardour=$!

main=""
for i in $(seq 1 90); do
    main=$(xdotool search --name "reshow" 2>/dev/null | head -1)
    [ -n "$main" ] && break
    # The audio setup asked for at the session's start: the first backend
    # offered (no sound card here) is started as it is.
    setup=$(xdotool search --onlyvisible --name "Audio/MIDI Setup" 2>/dev/null | head -1)
    [ -n "$setup" ] && xdotool key --window "$setup" Return
    sleep 2
done
if [ -z "$main" ]; then
    say "FAILED: Ardour's session window did not appear in 180 s"
    shot no-window
    exit 1
fi
say "session window $main"
sleep 5
shot session
# The mixer shows each track's processors; a double click on one opens its
# editor, a second double click (or the window's close) hides it.
xdotool key --window "$main" alt+m
sleep 3
shot mixer
windows() { xdotool search --onlyvisible --name '.' 2>/dev/null | while read -r w; do xdotool getwindowname "$w"; done | sort -u | tr '\n' '|'; }
say "windows: $(windows)"

# Opens the editor of the plug-in in the processor box of the mixer strip at
# column x: a double click on each row until a window of the plug-in shows
# (a click on an empty row opens the plug-in selector, which is closed).
open_editor_at() {
    local x=$1 y w
    for y in $(seq 90 10 400); do
        xdotool mousemove "$x" "$y" click --repeat 2 --delay 80 1
        sleep 1.5
        w=$(xdotool search --onlyvisible --name "Dulox" 2>/dev/null | head -1)
        if [ -n "$w" ]; then echo "$w"; return 0; fi
        xdotool search --onlyvisible --name "Plugin Selector" 2>/dev/null | head -1 | xargs -r -I{} xdotool key --window {} Escape
    done
    return 1
}

mixer=$(xdotool search --onlyvisible --name "Mixer" 2>/dev/null | head -1)
say "mixer window: ${mixer:-none}"
eval "$(xdotool getwindowgeometry --shell "${mixer:-$main}")"
say "mixer at $X,$Y size ${WIDTH}x${HEIGHT}"
first=""
for x in $(seq $((X + 40)) 40 $((X + 500))); do
    if first=$(open_editor_at "$x"); then
        say "editor window $first ($(xdotool getwindowname "$first")) from column $x"
        break
    fi
done
if [ -z "$first" ]; then
    say "FAILED: no plug-in editor could be opened from the mixer (see $out/mixer.png)"
    shot no-editor
    exit 1
fi
shot first-editor
say "windows: $(windows)"
say "the scenarios' further steps (close, remove the other track, open again) are not scripted yet"
