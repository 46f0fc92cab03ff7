# Sourced by the scripts that drive Debian's Ardour 7 GUI under a private
# Xvfb with xdotool (tools/ardour/place-and-first-drag.sh): a fresh user, a
# session of MIDI tracks with the plug-in variants given, and the steps of
# the mixer window. The screen is 1600x1200 and Ardour puts its main window
# at 0,0 with the mixer's strips at the left, 111 pixels apart.
#
# Before sourcing: bundle_vi, bundle_plain (the built bundles), out (the
# folder for screenshots and logs); ardour_preload (optional): a library
# preloaded into Ardour's GUI only, e.g. the simulated instrument.

work=$(mktemp -d /tmp/dulox-ardour-XXXXXX)
export HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" XDG_RUNTIME_DIR="$work/run"
mkdir -p "$HOME/.vst3" "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
# The plug-ins' runtime folder (locks, pipes) is per user and machine-wide
# (/run/user/<uid>, else /tmp/dulox-<uid>): the sandbox gets its own, so that
# no other program of the same user on this machine holds the instrument.
export DULOX_USER_RUNTIME_ROOT="$work/runtime"
mkdir -p "$DULOX_USER_RUNTIME_ROOT/$(id -u)" && chmod 700 "$DULOX_USER_RUNTIME_ROOT/$(id -u)"
ln -s "$bundle_vi" "$bundle_plain" "$HOME/.vst3/"
# Ardour has been run before: no first-run wizard. There is no sound card
# here: the engine is the dummy backend, started as the last one used.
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

# Every process the sandbox started (the port-handler program runs from the
# user's data folder).
sandbox_pids() {
    find /proc -mindepth 2 -maxdepth 2 -name exe -lname "$work/*" -printf '%h\n' 2>/dev/null | sed 's|^/proc/||'
}

xvfb="" ardour=""
stop_ardour() {
    [ -n "$ardour" ] || return 0
    kill "$ardour" 2>/dev/null
    for _ in $(seq 1 20); do kill -0 "$ardour" 2>/dev/null || break; sleep 0.5; done
    kill -9 "$ardour" 2>/dev/null
    wait "$ardour" 2>/dev/null
    ardour=""
}
finish() {
    stop_ardour
    [ -z "$xvfb" ] || { kill "$xvfb" 2>/dev/null; wait "$xvfb" 2>/dev/null; }
    for p in $(sandbox_pids); do kill "$p" 2>/dev/null; done
    rm -rf "$work"
}
trap finish EXIT

say "indexing the plug-ins for Ardour"
for b in "$HOME/.vst3/"*.vst3; do
    LD_LIBRARY_PATH=/usr/lib/ardour7 /usr/lib/ardour7/ardour-vst3-scanner -f "$b" 2>&1 | grep -v "^ALSA" | tail -1
done

# make_session <name> <plug-in of track 1> <of track 2> ...: MIDI tracks
# "Track 1".., each with the plug-in named ("Dulox Editor-VI" or "Dulox
# Editor"), saved in $work/<name>.
make_session() {
    local name=$1; shift
    local list="" p
    for p in "$@"; do list="$list\"$p\", "; done
    cat > "$work/make-$name.lua" <<LUA
local s = create_session ("$work/$name", "$name", 48000)
assert (s, "no session")
local names = { $list }
local tracks = s:new_midi_track (ARDOUR.ChanCount (ARDOUR.DataType ("midi"), 1), ARDOUR.ChanCount (ARDOUR.DataType ("midi"), 1),
                                 true, ARDOUR.PluginInfo (), nil, nil, #names, "Track",
                                 ARDOUR.PresentationInfo.max_order, ARDOUR.TrackMode.Normal, true, false)
local i = 1
for t in tracks:iter () do
  local p = ARDOUR.LuaAPI.new_plugin (s, names[i], ARDOUR.PluginType.VST3, "")
  assert (not p:isnil (), "the plug-in was not found")
  t:add_processor_by_index (p, 0, nil, true)
  print ("added " .. names[i] .. " to " .. t:name ())
  i = i + 1
end
s:save_state ("", false, false, false, false, false)
close_session ()
print ("session saved")
LUA
    ardour7-lua "$work/make-$name.lua" > "$out/make-$name.log" 2>&1
    grep -v "^ALSA" "$out/make-$name.log" | grep "added\|saved" | sed 's/^/    /' >&3
    grep -q "session saved" "$out/make-$name.log"
}

start_display() {
    local d=:$(( 90 + RANDOM % 100 ))
    while [ -e "/tmp/.X11-unix/X${d#:}" ] || [ -e "/tmp/.X${d#:}-lock" ]; do d=:$(( 90 + RANDOM % 100 )); done
    Xvfb "$d" -screen 0 1600x1200x24 -nolisten tcp > "$out/xvfb.log" 2>&1 &
    xvfb=$!
    export DISPLAY=$d
    for _ in $(seq 1 20); do xdotool getmouselocation > /dev/null 2>&1 && break; sleep 0.5; done
}

# Where things are in the mixer (screen pixels), by track number.
proc_x() { echo $(( 331 + 111 * ($1 - 1) )); }   # the plug-in's row in the processor box
proc_y=195
name_x() { echo $(( 331 + 111 * ($1 - 1) )); }   # the track's name button
name_y=139
aside_x=680 aside_y=540                           # where an editor window is put so that the strips show
host_bar=34                                       # Ardour's bar above a plug-in's editor

# The gray mean (0..1) of a window's plug-in area, from the screenshot named.
area() {
    eval "$(xdotool getwindowgeometry --shell "$1")"
    echo "${WIDTH}x$((HEIGHT - host_bar))+$X+$((Y + host_bar))"
}
mean() { /usr/bin/convert "$out/$1.png" -crop "$2" +repage -colorspace gray -format '%[fx:mean]' info:; }

editor_window() { xdotool search --onlyvisible --name "^Track $1: Dulox Editor" 2>/dev/null | head -1; }

# Double-clicks the plug-in of track n in the mixer: shows its editor, or
# hides it when it is shown.
toggle_editor() { xdotool mousemove "$(proc_x "$1")" "$proc_y" click --repeat 2 --delay 80 1; }

# open_editor <track> [strip]: the strip is the track's place in the mixer
# (tracks removed before it shift it left).
open_editor() {
    local w
    toggle_editor "${2:-$1}"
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
    toggle_editor "${2:-$1}"
    for _ in $(seq 1 40); do
        [ -z "$(editor_window "$1")" ] && { sleep 1; return 0; }
        sleep 0.5
    done
    return 1
}

remove_track() {
    local d
    xdotool mousemove "$(name_x "$1")" "$name_y" click 1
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

main_window=""
# start_ardour <session> <tag> [mixer-shown]: Ardour on a fresh copy of the session
# ($work/run-<tag>), the mixer shown.
start_ardour() {
    local session=$1 tag=$2
    rm -rf "$work/run-$tag" && cp -a "$work/$session" "$work/run-$tag"
    say "$tag: starting Ardour on $DISPLAY"
    LD_PRELOAD="${ardour_preload:-${LD_PRELOAD:-}}" ardour "$work/run-$tag/$session.ardour" > "$out/ardour-$tag.log" 2>&1 &
    ardour=$!
    main_window=""
    for _ in $(seq 1 90); do
        main_window=$(xdotool search --onlyvisible --name "$session - Ardour$" 2>/dev/null | head -1)
        [ -n "$main_window" ] && break
        sleep 2
    done
    if [ -z "$main_window" ]; then
        shot "$tag-no-window"
        say "$tag: FAILED: Ardour's session window did not appear in 180 s (see $out/ardour-$tag.log)"
        return 1
    fi
    sleep 5
    # A session saved with the mixer shown opens with it (a third argument
    # "mixer-shown" says so): Alt+M would hide it again.
    [ "${3:-}" = mixer-shown ] || xdotool key --window "$main_window" alt+m
    sleep 3
    shot "$tag-mixer"
}

# Saves the session (Ctrl+S in the main window) and waits for the file.
save_session() {
    local file=$work/run-$2/$1.ardour before
    before=$(stat -c %Y.%s "$file" 2>/dev/null)
    xdotool windowactivate --sync "$main_window" 2>/dev/null || xdotool windowfocus "$main_window"
    xdotool key --window "$main_window" ctrl+s
    for _ in $(seq 1 30); do
        sleep 0.5
        [ "$(stat -c %Y.%s "$file" 2>/dev/null)" != "$before" ] && { sleep 1; return 0; }
    done
    return 1
}

step() { say "$tag: $1"; shift; "$@" || { shot "$tag-stuck"; say "$tag: FAILED at this step"; return 1; }; }

# Covered by the "already running" notice, an editor is dimmed; one that has
# the place is not, or shows the notice that no instrument answers, whose
# Continue button lies over the Cutoff knob. Prints "free" or "covered".
judge_notice() {
    local w=$1 picture=$2 a m button
    a=$(area "$w"); m=$(mean "$picture" "$a")
    eval "$(xdotool getwindowgeometry --shell "$w")"
    button=$(mean "$picture" "62x25+$((X + 415))+$((Y + host_bar + 291))")
    say "$tag: gray mean of the plug-in area $m, of the notice button's place $button"
    if awk -v m="$m" 'BEGIN { exit !(m > 0.08) }' || awk -v b="$button" 'BEGIN { exit !(b > 0.4) }'; then
        echo free
    else
        echo covered
    fi
}
