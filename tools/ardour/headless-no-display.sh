#!/bin/sh
# A headless Ardour session (its Lua session tool, no DISPLAY) with both
# plug-in variants, each on two tracks, beside an X server of this script's
# own at ":0": the display that the windowing toolkit falls back to when
# DISPLAY is unset. The server runs in private network and mount namespaces,
# so nothing else meets it. While the session plays the server ends; the
# session goes on and is saved. At the end the server's audit trail tells
# whether any client of the session's process connected to it (Xlib ends a
# process whose display connection breaks).
#
#   tools/ardour/headless-no-display.sh [build folder]
#
# The build folder (default: build-plain) holds the plug-ins built without
# sanitizers (-DDULOX_SANITIZE=OFF): Ardour is not linked with their runtime.
# Needs Debian's ardour package, Xvfb, and root or unprivileged user
# namespaces (unshare). Exit status 0 when no client connected and the
# session was saved.
set -eu

root=$(cd "$(dirname "$0")/../.." && pwd)
build=$(cd "${1:-$root/build-plain}" && pwd)

find_bundle ()
{
    find "$build/$1_artefacts" -maxdepth 3 -type d -name "$2.vst3" | head -n 1
}

instrument=$(find_bundle DuloxEditorVI "Dulox Editor-VI")
plain=$(find_bundle DuloxEditor "Dulox Editor")

if [ -z "$instrument" ] || [ -z "$plain" ]; then
    echo "no built plug-ins in $build" >&2
    exit 2
fi

if ldd "$instrument/Contents/x86_64-linux/Dulox Editor-VI.so" | grep -q libasan; then
    echo "the plug-ins in $build are built with AddressSanitizer; build them with -DDULOX_SANITIZE=OFF" >&2
    exit 2
fi

for tool in ardour7-lua Xvfb unshare; do
    command -v "$tool" > /dev/null || { echo "$tool is not installed" >&2; exit 2; }
done

if [ "${DULOX_IN_PRIVATE_NAMESPACES:-}" != 1 ]; then
    [ "$(id -u)" = 0 ] && map= || map=-r
    exec env DULOX_IN_PRIVATE_NAMESPACES=1 unshare $map -n -m --propagation private "$0" "$build"
fi

#------------------------------------------------------------------------------
# Inside the namespaces: ":0" is this script's server only.
mkdir -p -m 1777 /tmp/.X11-unix
mount -t tmpfs -o mode=1777 tmpfs /tmp/.X11-unix
[ ! -d /var/lib/xkb ] || mount -t tmpfs tmpfs /var/lib/xkb

work=$(mktemp -d /tmp/dulox-ardour-XXXXXX)
trap 'kill "$server" 2> /dev/null || true; rm -rf "$work"' EXIT

home="$work/home"
mkdir -p "$home/.vst3" "$home/.config/ardour7"
ln -s "$instrument" "$plain" "$home/.vst3/"

# The dummy audio engine (no sound devices here), shown to the Lua tool.
cat > "$home/.config/ardour7/config" << 'EOF'
<?xml version="1.0" encoding="UTF-8"?>
<Ardour>
  <Config>
    <Option name="hide-dummy-backend" value="0"/>
  </Config>
</Ardour>
EOF

mkfifo "$work/ready"
Xvfb :0 -nolock -displayfd 3 -audit 4 -nolisten tcp 3> "$work/ready" 2> "$work/server.log" &
server=$!
read number < "$work/ready"
echo "X server of its own at :$number (pid $server)"

unset DISPLAY
export HOME="$home" XDG_CONFIG_HOME="$home/.config" XDG_CACHE_HOME="$home/.cache"
export XDG_RUNTIME_DIR="$work/runtime"
mkdir -m 700 "$XDG_RUNTIME_DIR"

# Ardour's first start: its scanner instantiates each bundle once, in a
# process of its own (also without DISPLAY).
LD_LIBRARY_PATH=/usr/lib/ardour7 ARDOUR_DATA_PATH=/usr/share/ardour7 ARDOUR_CONFIG_PATH=/etc/ardour7 ARDOUR_DLL_PATH=/usr/lib/ardour7 \
    /usr/lib/ardour7/ardour-vst3-scanner -q "$home/.vst3/Dulox Editor-VI.vst3" "$home/.vst3/Dulox Editor.vst3" 2>&1 | grep -v '^ALSA lib' || true

cat > "$work/session.lua" << EOF
ARDOUR.config ():set_hide_dummy_backend (false)
AudioEngine:set_backend ("None (Dummy)", "", "")
create_session ("$work/session", "headless", 48000)
assert (Session, "no session")

local tracks = 0
for _, name in ipairs ({ "Dulox Editor-VI", "Dulox Editor-VI", "Dulox Editor", "Dulox Editor" }) do
    local list = Session:new_midi_track (ARDOUR.ChanCount (ARDOUR.DataType ("midi"), 1), ARDOUR.ChanCount (ARDOUR.DataType ("audio"), 2),
                                         true, ARDOUR.PluginInfo (), nil, nil, 1, name, ARDOUR.PresentationInfo.max_order,
                                         ARDOUR.TrackMode.Normal, true)
    for track in list:iter () do
        local plugin = ARDOUR.LuaAPI.new_plugin (Session, name, ARDOUR.PluginType.VST3, "")
        assert (not plugin:isnil (), "no plug-in " .. name)
        track:add_processor_by_index (plugin, 0, nil, true)
        tracks = tracks + 1
    end
end
print ("tracks with the plug-ins: " .. tracks)

local function exists (path) local f = io.open (path) if f then f:close () end return f ~= nil end

Session:request_roll (ARDOUR.TransportRequestSource.TRS_UI)
ARDOUR.LuaAPI.usleep (3000000)
print ("playing: " .. tostring (Session:transport_rolling ()))
io.open ("$work/playing", "w"):close ()

-- The script ends the X server now; the session plays on.
while not exists ("$work/server-gone") do ARDOUR.LuaAPI.usleep (100000) end
ARDOUR.LuaAPI.usleep (5000000)
print ("still playing after the server ended: " .. tostring (Session:transport_rolling ()))
Session:request_stop (false, false, ARDOUR.TransportRequestSource.TRS_UI)
ARDOUR.LuaAPI.usleep (500000)
Session:save_state ("", false, false, false, false, false)
close_session ()
print ("saved")
EOF

ardour7-lua "$work/session.lua" > "$work/ardour.log" 2>&1 &
session=$!

while [ ! -e "$work/playing" ]; do
    kill -0 "$session" 2> /dev/null || break
    sleep 0.2
done

kill "$server"
wait "$server" || true
touch "$work/server-gone"
echo "X server ended"

status=0
wait "$session" || status=$?
grep -v '^ALSA lib' "$work/ardour.log" | sed 's/^/  ardour: /'
echo "Ardour's Lua session ended with status $status"

connections=$(grep -c 'connected from' "$work/server.log" || true)
echo "clients that connected to :0: $connections"
grep 'connected from' "$work/server.log" | sed 's/^/  /' || true

grep -q '^saved$' "$work/ardour.log" && saved=yes || saved=no
echo "session saved: $saved"

[ "$connections" = 0 ] && [ "$status" = 0 ] && [ "$saved" = yes ]
