# Sourced by the scripts that drive Qtractor 0.9.31 (built with VST3, see the
# Qtractor notes of the shared hosts folder) under a private Xvfb with
# xdotool: a fresh user, a dummy JACK server of the script's own, the silent
# sequencer stand-in (tools/qtractor/silent-sequencer.c: this machine has no
# ALSA sequencer, without which Qtractor starts no session), and a session of
# MIDI tracks with the plug-in variants given.
#
# Before sourcing: root (the repository), build (the plug-ins' build folder),
# prefix (Qtractor's install prefix; empty: the first of
# /work/qtractor-build/prefix and /work/hosts/qtractor that holds Qtractor),
# out (screenshots and logs), and queue_calls (sequencer-queue-calls.c of the
# shared hosts folder).

if [ -z "${prefix:-}" ]; then
    for prefix in /work/qtractor-build/prefix /work/hosts/qtractor; do
        [ -x "$prefix/bin/qtractor" ] && break
    done
fi

find_bundle() { find "$build/$1_artefacts" -maxdepth 3 -type d -name "$2.vst3" | head -n 1; }
bundle_vi=$(find_bundle DuloxEditorVI "Dulox Editor-VI")
bundle_plain=$(find_bundle DuloxEditor "Dulox Editor")
qtractor=$prefix/bin/qtractor
[ -n "$bundle_vi" ] && [ -n "$bundle_plain" ] || { echo "no built plug-ins in $build" >&2; exit 2; }
[ -x "$qtractor" ] || { echo "no Qtractor at $qtractor" >&2; exit 2; }
[ -f "$queue_calls" ] || { echo "no $queue_calls" >&2; exit 2; }
if ldd "$bundle_vi/Contents/x86_64-linux/Dulox Editor-VI.so" | grep -q libasan; then
    echo "the plug-ins in $build are built with AddressSanitizer; build them with -DDULOX_SANITIZE=OFF" >&2
    exit 2
fi

work=$(mktemp -d /tmp/dulox-qtractor-XXXXXX)
export HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" XDG_RUNTIME_DIR="$work/run"
mkdir -p "$HOME/.vst3" "$XDG_RUNTIME_DIR" "$XDG_CONFIG_HOME/rncbc.org" && chmod 700 "$XDG_RUNTIME_DIR"
# The plug-ins' runtime folder (locks, pipes) is per user and machine-wide
# (/run/user/<uid>, else /tmp/dulox-<uid>): the sandbox gets its own, so that
# no other program of the same user on this machine holds the instrument.
export DULOX_USER_RUNTIME_ROOT="$work/runtime"
mkdir -p "$DULOX_USER_RUNTIME_ROOT/$(id -u)" && chmod 700 "$DULOX_USER_RUNTIME_ROOT/$(id -u)"
ln -s "$bundle_vi" "$bundle_plain" "$HOME/.vst3/"
export VST3_PATH="$HOME/.vst3"
cat > "$XDG_CONFIG_HOME/rncbc.org/Qtractor.conf" <<CONF
[Options]
Audio\\Metronome=false
Midi\\Metronome=false
Plugins\\Vst3Paths=$HOME/.vst3
CONF

exec 3>&1
say() { echo "[$(date -u +%T)] $*" >&3; }
shot() { /usr/bin/import -display "$DISPLAY" -window root "$out/$1.png" 2>/dev/null && say "screenshot $out/$1.png"; }

# The sequencer stand-in: silent, unless the script asks for the simulated
# instrument (stand_in=$root/tools/simulated-instrument.c before sourcing).
cc -shared -fPIC -O1 -o "$work/sequencer-stand-in.so" "${stand_in:-$root/tools/qtractor/silent-sequencer.c}" "$queue_calls" -lasound -lpthread \
    || { echo "the sequencer stand-in does not build" >&2; exit 2; }
cc -O1 -o "$work/close-window" "$root/tools/qtractor/close-window.c" -lX11 \
    || { echo "the window closer does not build (libx11-dev)" >&2; exit 2; }

sandbox_pids() {
    find /proc -mindepth 2 -maxdepth 2 -name exe -lname "$work/*" -printf '%h\n' 2>/dev/null | sed 's|^/proc/||'
}

xvfb="" jack="" qt=""
stop_qtractor() {
    [ -n "$qt" ] || return 0
    kill "$qt" 2>/dev/null
    for _ in $(seq 1 20); do kill -0 "$qt" 2>/dev/null || break; sleep 0.5; done
    kill -9 "$qt" 2>/dev/null
    wait "$qt" 2>/dev/null
    qt=""
}
finish() {
    stop_qtractor
    [ -z "$jack" ] || { kill "$jack" 2>/dev/null; wait "$jack" 2>/dev/null; }
    [ -z "$xvfb" ] || { kill "$xvfb" 2>/dev/null; wait "$xvfb" 2>/dev/null; }
    for p in $(sandbox_pids); do kill "$p" 2>/dev/null; done
    rm -rf "$work"
}
trap finish EXIT

start_servers() {
    local d=:$(( 90 + RANDOM % 100 ))
    while [ -e "/tmp/.X11-unix/X${d#:}" ] || [ -e "/tmp/.X${d#:}-lock" ]; do d=:$(( 90 + RANDOM % 100 )); done
    Xvfb "$d" -screen 0 1600x1200x24 -nolisten tcp > "$out/xvfb.log" 2>&1 &
    xvfb=$!
    export DISPLAY=$d
    export JACK_DEFAULT_SERVER="dulox-$(basename "$work")"
    jackd -n "$JACK_DEFAULT_SERVER" -d dummy -r 48000 -p 256 > "$out/jackd.log" 2>&1 &
    jack=$!
    for _ in $(seq 1 20); do xdotool getmouselocation > /dev/null 2>&1 && break; sleep 0.5; done
    sleep 2
}

# make_session <name> <plug-in of track 1> ...: a session file of MIDI
# tracks "Track 1".., each with the plug-in named ("Dulox Editor-VI" or
# "Dulox Editor"), in $work/<name>/<name>.qtr.
make_session() {
    local name=$1 n=0 p; shift
    mkdir -p "$work/$name"
    {
        echo "<!DOCTYPE qtractorSession>"
        echo "<session version=\"0.9.31\" name=\"$name\">"
        echo " <properties><directory>$work/$name</directory><sample-rate>48000</sample-rate><tempo>120</tempo>"
        echo "  <ticks-per-beat>960</ticks-per-beat><beats-per-bar>4</beats-per-bar><beat-divisor>2</beat-divisor></properties>"
        echo " <tracks>"
        for p in "$@"; do
            n=$((n + 1))
            echo "  <track name=\"Track $n\" type=\"midi\">"
            echo "   <properties><input-bus>Master</input-bus><output-bus>Master</output-bus><midi-omni>0</midi-omni><midi-channel>0</midi-channel><midi-drums>0</midi-drums></properties>"
            echo "   <state><mute>0</mute><solo>0</solo><record>0</record><monitor>0</monitor><gain>1</gain><panning>0</panning></state>"
            echo "   <plugins><plugin type=\"VST3\"><filename>$HOME/.vst3/$p.vst3/Contents/x86_64-linux/$p.so</filename>"
            echo "    <index>0</index><label>$p</label><activated>1</activated></plugin></plugins>"
            echo "  </track>"
        done
        echo " </tracks>"
        echo "</session>"
    } > "$work/$name/$name.qtr"
}

main_window=""
# start_qtractor <session file>
start_qtractor() {
    say "starting Qtractor on $DISPLAY with $(basename "$1")"
    LD_PRELOAD="$work/sequencer-stand-in.so" "$qtractor" "$1" > "$out/qtractor-$(basename "$1" .qtr).log" 2>&1 &
    qt=$!
    main_window=""
    for _ in $(seq 1 180); do
        main_window=$(xdotool search --onlyvisible --name "$(basename "$1" .qtr)\.qtr" 2>/dev/null | head -1)
        [ -n "$main_window" ] && break
        kill -0 "$qt" 2>/dev/null || { wait "$qt"; say "FAILED: Qtractor ended while it opened the session (exit status $?)"; qt=""; return 1; }
        sleep 1
    done
    [ -n "$main_window" ] || { shot qtractor-no-window; say "FAILED: Qtractor's window did not appear"; return 1; }
    sleep 5
}

# The main window is at 0,0 (1024x768); the plug-in of the track in row n of
# the track list is at x 180, y 179 + 96 (n - 1).
plugin_y() { echo $(( 179 + 96 * ($1 - 1) )); }

editor_window() { xdotool search --onlyvisible --name "^Dulox Editor[-VI]* - Track $1" 2>/dev/null | head -1; }

# open_editor <track> <row> <x> <y>: double-clicks the plug-in, waits for its
# editor and puts it at x,y.
open_editor() {
    local w
    xdotool mousemove 180 "$(plugin_y "$2")" click --repeat 2 --delay 80 1
    for _ in $(seq 1 40); do
        w=$(editor_window "$1")
        [ -n "$w" ] && break
        sleep 0.5
    done
    [ -n "$w" ] || return 1
    xdotool windowmove "$w" "$3" "$4"
    sleep 3
    echo "$w"
}

# close_editor <track> <row>: the plug-in's menu, "Edit" (shown: hides it).
close_editor() {
    xdotool mousemove 180 "$(plugin_y "$2")" click 3
    sleep 1.5
    xdotool key e
    for _ in $(seq 1 20); do
        [ -z "$(editor_window "$1")" ] && { sleep 1; return 0; }
        sleep 0.5
    done
    return 1
}

# close_window <track>: closes the editor's window as a window manager's
# close button would; Qtractor then closes the editor.
close_window() {
    local w
    w=$(editor_window "$1")
    [ -n "$w" ] || return 1
    "$work/close-window" "$w" || return 1
    for _ in $(seq 1 20); do
        [ -z "$(editor_window "$1")" ] && { sleep 1; return 0; }
        sleep 0.5
    done
    return 1
}

# remove_track <row>: selects it, Track > Remove (Shift+Del), confirms. A
# key that found no confirmation within 10 s (the main window did not have
# the keyboard) is pressed again, up to three times in all.
remove_track() {
    local d="" attempt
    for attempt in 1 2 3; do
        xdotool mousemove 60 "$(( 150 + 96 * ($1 - 1) ))" click 1
        sleep 1
        # An editor window opened last may hold the keyboard: the key goes
        # to the main window.
        [ -n "$main_window" ] && xdotool windowfocus "$main_window" 2> /dev/null
        xdotool key shift+Delete
        for _ in $(seq 1 20); do
            d=$(xdotool search --onlyvisible --name "^Warning" 2>/dev/null | head -1)
            [ -n "$d" ] && break 2
            sleep 0.5
        done
        say "remove track $1: no confirmation after attempt $attempt" >&2
    done
    [ -n "$d" ] || return 1
    xdotool key --window "$d" Return
    for _ in $(seq 1 20); do
        [ -z "$(xdotool search --onlyvisible --name "^Warning" 2>/dev/null)" ] && { sleep 3; return 0; }
        sleep 0.5
    done
    return 1
}

# The gray mean (0..1) of a window's area in the screenshot named.
mean_of() {
    eval "$(xdotool getwindowgeometry --shell "$2")"
    /usr/bin/convert "$out/$1.png" -crop "${WIDTH}x${HEIGHT}+$X+$Y" +repage -colorspace gray -format '%[fx:mean]' info:
}

save_session() {
    local file=$1 before
    before=$(stat -c %Y.%s "$file" 2>/dev/null)
    # Qt takes no synthetic key events: the main window gets the focus and
    # the keys come through the X test extension. (Qtractor greys Save while
    # it counts the session as unchanged: then nothing is written.)
    xdotool windowfocus --sync "$main_window" 2>/dev/null || xdotool windowfocus "$main_window"
    sleep 0.5
    xdotool key ctrl+s
    for _ in $(seq 1 30); do
        sleep 0.5
        [ "$(stat -c %Y.%s "$file" 2>/dev/null)" != "$before" ] && { sleep 1; return 0; }
    done
    return 1
}

step() { say "$tag: $1"; shift; "$@" || { shot "$tag-stuck"; say "$tag: FAILED at this step"; return 1; }; }
