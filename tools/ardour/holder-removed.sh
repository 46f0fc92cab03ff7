#!/bin/bash
# The holder of the instrument removed from a headless Ardour session (its
# Lua session tool, dummy engine), while the engine runs: two MIDI tracks,
# one plug-in variant each, both with dense Filter Cutoff automation (track
# 1's low in the range, track 2's high, so that every value the instrument
# gets says whose it is), played for a while and stopped. A simulated
# instrument (tools/simulated-instrument.c, preloaded: this machine has no
# sequencer) logs what it gets. The track whose values the instrument got
# while playing is the holder; its plug-in is then removed, the engine still
# running, the transport stopped:
#   - the other instance must take the instrument over within the bound
#     (default 3 s): its values (a controller of Cutoff in its range, or a
#     whole sound whose Cutoff word is in its range) reach the instrument;
#   - what reaches it in the 12 s after the removal, and after the transport
#     rolls again for 5 s, is counted and printed either way.
#
#   tools/ardour/holder-removed.sh [build folder] [out folder] [orders] [play seconds] [bound seconds]
#
# An order is <track 1's variant>-<track 2's>, each vi or plain; default
# "vi-plain plain-vi". Defaults: build-release (the plug-ins built without
# sanitizers, -DDULOX_SANITIZE=OFF), /tmp/dulox-ardour-holder-removed, 20 s
# of play, a bound of 3 s. Needs Debian's ardour package (Ardour 7), a C
# compiler, libasound2-dev and python3. Exit status 0 when every order's
# other instance took over in time, 1 when one did not, 2 when a run could
# not get that far.
set -u
root=$(cd "$(dirname "$0")/../.." && pwd)
build=$(cd "${1:-$root/build-release}" && pwd) || exit 2
out=$(mkdir -p "${2:-/tmp/dulox-ardour-holder-removed}" && cd "${2:-/tmp/dulox-ardour-holder-removed}" && pwd)
orders=${3:-vi-plain plain-vi}
play=${4:-20} bound=${5:-3}

find_bundle() { find "$build/$1_artefacts" -maxdepth 3 -type d -name "$2.vst3" | head -n 1; }
bundle_vi=$(find_bundle DuloxEditorVI "Dulox Editor-VI")
bundle_plain=$(find_bundle DuloxEditor "Dulox Editor")
[ -n "$bundle_vi" ] && [ -n "$bundle_plain" ] || { echo "no built plug-ins in $build" >&2; exit 2; }
if ldd "$bundle_vi/Contents/x86_64-linux/Dulox Editor-VI.so" | grep -q libasan; then
    echo "the plug-ins in $build are built with AddressSanitizer; build them with -DDULOX_SANITIZE=OFF" >&2
    exit 2
fi
for tool in ardour7-lua python3 cc; do
    command -v "$tool" > /dev/null || { echo "$tool is not installed" >&2; exit 2; }
done

say() { echo "[$(date -u +%T)] $*"; }
now_ms() { date +%s%3N; }
work=$(mktemp -d /tmp/dulox-ardour-holder-XXXXXX)
lua_pid=""
finish() {
    [ -z "$lua_pid" ] || { kill -9 "$lua_pid" 2>/dev/null; wait "$lua_pid" 2>/dev/null; }
    for p in $(find /proc -mindepth 2 -maxdepth 2 -name exe -lname "$work/*" -printf '%h\n' 2>/dev/null | sed 's|^/proc/||'); do
        kill "$p" 2>/dev/null
    done
    rm -rf "$work"
}
trap finish EXIT

cc -shared -fPIC -O1 -o "$work/instrument.so" "$root/tools/simulated-instrument.c" -lasound -lpthread \
    || { echo "the simulated instrument does not build (libasound2-dev)" >&2; exit 2; }

cat > "$work/holder.lua" <<'LUA'
-- Arguments: the session folder, track 1's and track 2's plug-in, the
-- seconds to play, the file that names the track whose plug-in goes.
local folder, first, second, play, order_file = arg[1], arg[2], arg[3], tonumber (arg[4]), arg[5]
local function step (text) io.stderr:write ("step: " .. text .. "\n") io.stderr:flush () end
local function wait_ms (ms) local w = 0 while w < ms do ARDOUR.LuaAPI.usleep (50000) w = w + 50 end end

AudioEngine:set_backend ("None (Dummy)", "", "")
local session = create_session (folder, "holder", 48000)
if not session then step ("no session") return end
local tracks = Session:new_midi_track (ARDOUR.ChanCount (ARDOUR.DataType ("midi"), 1),
                                       ARDOUR.ChanCount (ARDOUR.DataType ("audio"), 2),
                                       true, ARDOUR.PluginInfo (), nil, nil, 2, "Track",
                                       ARDOUR.PresentationInfo.max_order, ARDOUR.TrackMode.Normal, true)
local names, procs, routes = { first, second }, {}, {}
local rate = Session:nominal_sample_rate ()
local i = 1
for t in tracks:iter () do
  local p = ARDOUR.LuaAPI.new_plugin (Session, names[i], ARDOUR.PluginType.VST3, "")
  if p:isnil () then step ("the plug-in " .. names[i] .. " could not be made") return end
  t:add_processor_by_index (p, 0, nil, true)
  procs[i], routes[i] = p, t
  -- Filter Cutoff (parameter 16), a point every 50 ms for the whole play:
  -- track 1 between 0.05 and 0.30, track 2 between 0.70 and 0.95.
  local al, cl, pd = ARDOUR.LuaAPI.plugin_automation (p, 16)
  if al:isnil () then step ("no automation for " .. names[i]) return end
  local low = (i == 1) and 0.05 or 0.70
  for k = 0, (play + 10) * 20 do
    local v = low + 0.25 * ((k % 40) < 20 and (k % 40) / 20 or (40 - k % 40) / 20)
    cl:add (Temporal.timepos_t (math.floor (k * rate / 20)), pd.lower + v * (pd.upper - pd.lower), false, true)
  end
  local ac = p:to_insert ():to_automatable ():automation_control (Evoral.Parameter (ARDOUR.AutomationType.PluginAutomation, 0, 16), false)
  ac:set_automation_state (ARDOUR.AutoState.Play)
  step ("track " .. i .. ": " .. names[i] .. ", Cutoff automated")
  i = i + 1
end
wait_ms (3000)
step ("rolling")
Session:request_roll (ARDOUR.TransportRequestSource.TRS_UI)
wait_ms (play * 1000)
Session:request_stop (false, false, ARDOUR.TransportRequestSource.TRS_UI)
wait_ms (2000)
step ("stopped")
-- The script watching names the track to remove.
local which = nil
for _ = 1, 1200 do
  local f = io.open (order_file, "r")
  if f then which = tonumber (f:read ("*l")) f:close () if which then break end end
  ARDOUR.LuaAPI.usleep (50000)
end
if not which or which < 1 then step ("no track named to remove") close_session () return end
routes[which]:remove_processor (procs[which], nil, true)
procs[which] = nil
step ("removed track " .. which .. "'s plug-in")
wait_ms (12000)
step ("rolling again")
Session:request_roll (ARDOUR.TransportRequestSource.TRS_UI)
wait_ms (5000)
Session:request_stop (false, false, ARDOUR.TransportRequestSource.TRS_UI)
wait_ms (1000)
step ("stopped again")
close_session ()
step ("closed")
LUA

# Reads the instrument's log (and the images it kept) from a time on:
# prints, per track, the Cutoff controllers and whole sounds that carry its
# values, and the first time (ms after the mark) one of track n's came.
cat > "$work/whose.py" <<'PY'
import os, sys
log, images, since, until, want = sys.argv[1], sys.argv[2], int(sys.argv[3]), int(sys.argv[4]), int(sys.argv[5])
def whose(word):
    # Track 1 automates 0.05..0.30 of the range, track 2 0.70..0.95.
    v = word / 16383
    return 1 if v < 0.4 else 2 if v > 0.6 else 0
cc, sounds, first, other = {0: 0, 1: 0, 2: 0}, {0: 0, 1: 0, 2: 0}, None, 0
for line in open(log):
    f = line.split()
    t = int(f[0])
    if t < since or t >= until: continue
    if f[2] == 'cc' and f[4] == '19':
        n = whose(int(f[5]) << 7)
        cc[n] += 1
        if n == want and first is None: first = t - since
    elif f[2] == 'cc':
        other += 1
for name in sorted(os.listdir(images)):
    t = int(name.split('-')[0])
    if t < since or t >= until: continue
    d = open(os.path.join(images, name), 'rb').read()[32:380]
    w = ((d[3 * 34] & 0x0F) << 12) | (d[3 * 34 + 1] << 6) | d[3 * 34 + 2]
    n = whose(w)
    sounds[n] += 1
    if n == want and (first is None or t - since < first): first = t - since
print(cc[1], cc[2], sounds[1], sounds[2], cc[0] + sounds[0], other, -1 if first is None else first)
PY

variant_name() { case $1 in vi) echo "Dulox Editor-VI" ;; plain) echo "Dulox Editor" ;; esac; }

status=0
for order in $orders; do
    v1=${order%-*} v2=${order#*-}
    n1=$(variant_name "$v1") n2=$(variant_name "$v2")
    [ -n "$n1" ] && [ -n "$n2" ] || { echo "unknown order $order (e.g. vi-plain)" >&2; exit 2; }
    tag=$order
    home="$work/$tag/home"
    mkdir -p "$home/.vst3" "$home/.config/ardour7" "$work/$tag/run" "$work/$tag/runtime/$(id -u)" "$work/$tag/images"
    chmod 700 "$work/$tag/run" "$work/$tag/runtime/$(id -u)"
    ln -s "$bundle_vi" "$bundle_plain" "$home/.vst3/"
    touch "$home/.config/ardour7/.a7"
    run() {
        env -u DISPLAY HOME="$home" XDG_CONFIG_HOME="$home/.config" XDG_RUNTIME_DIR="$work/$tag/run" \
            DULOX_USER_RUNTIME_ROOT="$work/$tag/runtime" "$@"
    }
    say "$tag: indexing the plug-ins for Ardour (it unpacks the factory sounds)"
    for b in "$home/.vst3/"*.vst3; do
        run env LD_LIBRARY_PATH=/usr/lib/ardour7 timeout 120 /usr/lib/ardour7/ardour-vst3-scanner -f "$b" >> "$out/$tag-scanner.log" 2>&1
    done
    factory=$(find "$home" -type d -name "Factory Presets" | head -1)
    [ -n "$factory" ] || { say "$tag: FAILED: no factory sounds unpacked under $home"; status=2; continue; }
    log="$out/$tag-instrument.log"
    rm -f "$log"; touch "$log"
    order_file="$work/$tag/remove"
    say "$tag: track 1 $n1, track 2 $n2, Cutoff automated on both; play $play s, stop, remove the holder's plug-in"
    run env LD_PRELOAD="$work/instrument.so" DULOX_INSTRUMENT_LOG="$log" DULOX_INSTRUMENT_IMAGES="$work/$tag/images" \
        DULOX_INSTRUMENT_SOUNDS="$(find "$factory" -maxdepth 1 -name "*.syx" | sort | head -1)" \
        timeout $((play + 240)) /usr/bin/ardour7-lua "$work/holder.lua" "$work/$tag/session" "$n1" "$n2" "$play" "$order_file" \
        > "$out/$tag-session.log" 2>&1 &
    lua_pid=$!
    wait_for() {
        for _ in $(seq 1 "$2"); do
            grep -aq "^step: $1" "$out/$tag-session.log" 2>/dev/null && return 0
            kill -0 "$lua_pid" 2>/dev/null || return 1
            sleep 0.1
        done
        return 1
    }
    if ! wait_for rolling 1800; then
        grep -a '^step:' "$out/$tag-session.log" | sed 's/^step: /    /'
        say "$tag: FAILED: the session did not get to play (see $out/$tag-session.log)"; status=2
        kill "$lua_pid" 2>/dev/null; wait "$lua_pid" 2>/dev/null; lua_pid=""; continue
    fi
    rolled=$(now_ms)
    if ! wait_for stopped $(( (play + 60) * 10 )); then
        say "$tag: FAILED: the session did not stop playing (see $out/$tag-session.log)"; status=2
        kill "$lua_pid" 2>/dev/null; wait "$lua_pid" 2>/dev/null; lua_pid=""; continue
    fi
    stopped=$(now_ms)
    read -r c1 c2 s1 s2 _ _ _ < <(python3 "$work/whose.py" "$log" "$work/$tag/images" "$rolled" "$stopped" 1)
    say "$tag: while playing the instrument got Cutoff controllers of track 1: $c1, of track 2: $c2; whole sounds of track 1: $s1, of track 2: $s2"
    if [ $((c1 + s1)) -gt $((c2 + s2)) ]; then holder=1 other=2
    elif [ $((c2 + s2)) -gt $((c1 + s1)) ]; then holder=2 other=1
    else
        say "$tag: FAILED: no track's values reached the instrument while playing: no holder to remove"; status=2
        echo 0 > "$order_file"; wait "$lua_pid" 2>/dev/null; lua_pid=""; continue
    fi
    removed=$(now_ms)
    echo "$holder" > "$order_file"
    wait_for "removed" 100 || { say "$tag: FAILED: the plug-in was not removed (see $out/$tag-session.log)"; status=2
                                kill "$lua_pid" 2>/dev/null; wait "$lua_pid" 2>/dev/null; lua_pid=""; continue; }
    say "$tag: track $holder held the instrument; its plug-in removed while the engine runs (transport stopped)"
    wait_for "rolling again" 300
    again=$(now_ms)
    wait "$lua_pid"; rc=$?; lua_pid=""
    grep -a '^step:' "$out/$tag-session.log" | sed 's/^step: /    /'
    read -r a1 a2 as1 as2 _ _ first < <(python3 "$work/whose.py" "$log" "$work/$tag/images" "$removed" "$again" "$other")
    read -r r1 r2 rs1 rs2 _ _ _ < <(python3 "$work/whose.py" "$log" "$work/$tag/images" "$again" "$(now_ms)" "$other")
    say "$tag: in the 12 s after the removal the instrument got Cutoff controllers of track 1: $a1, of track 2: $a2; whole sounds of track 1: $as1, of track 2: $as2"
    say "$tag: when the transport rolled again: Cutoff controllers of track 1: $r1, of track 2: $r2; whole sounds of track 1: $rs1, of track 2: $rs2"
    [ "$rc" -eq 0 ] && grep -aq '^step: closed' "$out/$tag-session.log" || say "$tag: (the session ended with status $rc)"
    if [ "$first" -ge 0 ]; then
        say "$tag: track $other's values first reached the instrument $(awk -v m="$first" 'BEGIN { printf "%.2f", m / 1000 }') s after the removal"
    fi
    if [ "$first" -ge 0 ] && [ "$first" -le $((bound * 1000)) ]; then
        say "$tag: PASSED: once the holder (track $holder) was removed, track $other took the instrument over within $bound s"
    else
        say "$tag: FAILED: once the holder (track $holder) was removed, track $other's values did not reach the instrument within $bound s"
        status=$(( status > 1 ? status : 1 ))
    fi
done
say "done (status $status); logs in $out"
exit $status
