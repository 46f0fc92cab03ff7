#!/bin/bash
# Ardour's own plug-in presets, headless: for each plug-in variant, a session
# made with Ardour's Lua session tool (ardour7-lua, dummy engine) puts the
# plug-in on a MIDI track, sets a few parameters and saves preset P1 with
# Ardour's preset call (what the "+" button of the plug-in window's bar does),
# sets them otherwise and saves P2, then loads P1, P2 and P1 again through
# Ardour's preset loading (VST3Plugin::load_preset, as the preset menu does).
# After each load the session is saved as a snapshot of its own.
#   - Ardour must come back from every load: each load gets a bounded wait;
#     one that does not return is a freeze, and the script prints where
#     Ardour's threads wait (gdb) and whether the process still uses CPU;
#   - after each load, the values Ardour reads back from the plug-in must be
#     the preset's (within one 14-bit word of what Ardour set before saving
#     it: the plug-in keeps each value as the word below), and the sound the plug-in saves in the snapshot (its
#     preset image, word for word) must be the one the preset file holds.
#
#   tools/ardour/own-presets.sh [build folder] [out folder] [variants]
#
# The build folder (default: build-release) holds the plug-ins built without
# sanitizers (-DDULOX_SANITIZE=OFF, targets DuloxEditorVI_VST3 and
# DuloxEditor_VST3); variants default to "vi plain". Needs Debian's ardour
# package (Ardour 7), gdb and python3. Each variant gets a home,
# configuration and runtime folder of its own, and no display. Exit status 0
# when every load returned with its preset's sound, 1 when one froze or gave
# another sound, 2 when a run could not get that far.
set -u
root=$(cd "$(dirname "$0")/../.." && pwd)
build=$(cd "${1:-$root/build-release}" && pwd) || exit 2
out=$(mkdir -p "${2:-/tmp/dulox-ardour-own-presets}" && cd "${2:-/tmp/dulox-ardour-own-presets}" && pwd)
variants=${3:-vi plain}
load_bound=${DULOX_LOAD_BOUND:-45}    # seconds a preset load may take before it counts as a freeze

find_bundle() { find "$build/$1_artefacts" -maxdepth 3 -type d -name "$2.vst3" | head -n 1; }
bundle_vi=$(find_bundle DuloxEditorVI "Dulox Editor-VI")
bundle_plain=$(find_bundle DuloxEditor "Dulox Editor")
[ -n "$bundle_vi" ] && [ -n "$bundle_plain" ] || { echo "no built plug-ins in $build" >&2; exit 2; }
if ldd "$bundle_vi/Contents/x86_64-linux/Dulox Editor-VI.so" | grep -q libasan; then
    echo "the plug-ins in $build are built with AddressSanitizer; build them with -DDULOX_SANITIZE=OFF" >&2
    exit 2
fi
for tool in ardour7-lua gdb python3; do
    command -v "$tool" > /dev/null || { echo "$tool is not installed" >&2; exit 2; }
done

say() { echo "[$(date -u +%T)] $*"; }

work=$(mktemp -d /tmp/dulox-ardour-presets-XXXXXX)
lua_pid=""
finish() {
    [ -z "$lua_pid" ] || { kill -9 "$lua_pid" 2>/dev/null; wait "$lua_pid" 2>/dev/null; }
    for p in $(find /proc -mindepth 2 -maxdepth 2 -name exe -lname "$work/*" -printf '%h\n' 2>/dev/null | sed 's|^/proc/||'); do
        kill "$p" 2>/dev/null
    done
    rm -rf "$work"
}
trap finish EXIT

cat > "$work/presets.lua" <<'LUA'
-- Arguments: the session folder, the plug-in's name. Every step is written
-- to standard error at once ("step: ..."), so that the script watching sees
-- how far Ardour got.
local folder, name = arg[1], arg[2]
local function step (text) io.stderr:write ("step: " .. text .. "\n") io.stderr:flush () end

AudioEngine:set_backend ("None (Dummy)", "", "")
local session = create_session (folder, "presets", 48000)
if not session then step ("no session") return end
local tracks = Session:new_midi_track (ARDOUR.ChanCount (ARDOUR.DataType ("midi"), 1),
                                       ARDOUR.ChanCount (ARDOUR.DataType ("audio"), 2),
                                       true, ARDOUR.PluginInfo (), nil, nil, 1, "Track",
                                       ARDOUR.PresentationInfo.max_order, ARDOUR.TrackMode.Normal, true)
local proc = ARDOUR.LuaAPI.new_plugin (Session, name, ARDOUR.PluginType.VST3, "")
if proc:isnil () then step ("the plug-in could not be made") return end
for t in tracks:iter () do t:add_processor_by_index (proc, 0, nil, true) end
local insert = proc:to_insert ()
local plugin = insert:plugin (0)

-- The parameters set for the presets (attack, decay, cutoff, resonance: the
-- parameters' order is the plug-in's), each at two places of its range.
local chosen = {}
for _, i in ipairs ({ 0, 1, 16, 17 }) do
  chosen[#chosen + 1] = { index = i, label = plugin:parameter_label (i):gsub (" ", "_") }
end

local function set_all (fraction)
  for _, c in ipairs (chosen) do
    local pd = ARDOUR.ParameterDescriptor ()
    local _, t = plugin:get_parameter_descriptor (c.index, pd)
    local lower, upper = t[2].lower, t[2].upper
    ARDOUR.LuaAPI.set_processor_param (proc, c.index, lower + fraction * (upper - lower))
  end
end
local function values ()
  local text = ""
  for _, c in ipairs (chosen) do
    text = text .. string.format ("%s=%.6f ", c.label, ARDOUR.LuaAPI.get_processor_param (proc, c.index))
  end
  return text
end

-- Lets the engine run a few cycles (parameter changes reach the plug-in in process).
local function run_a_little () ARDOUR.LuaAPI.usleep (1500000) end

run_a_little ()
set_all (0.2) run_a_little ()
step ("values P1 " .. values ())
local p1 = plugin:save_preset ("P1")
step ("saved P1 " .. tostring (p1.valid) .. " " .. p1.uri)
set_all (0.7) run_a_little ()
step ("values P2 " .. values ())
local p2 = plugin:save_preset ("P2")
step ("saved P2 " .. tostring (p2.valid) .. " " .. p2.uri)
step ("presets found by name " .. tostring (plugin:preset_by_label ("P1") ~= nil) .. " " .. tostring (plugin:preset_by_label ("P2") ~= nil))
Session:save_state ("", false, false, false, false, false)

local n = 0
for _, label in ipairs ({ "P1", "P2", "P1" }) do
  n = n + 1
  local record = plugin:preset_by_label (label)
  step ("loading " .. n .. " " .. label)
  local ok = plugin:load_preset (record)
  step ("loaded " .. n .. " " .. label .. " " .. tostring (ok))
  run_a_little ()
  step ("read " .. n .. " " .. label .. " " .. values ())
  Session:save_state ("load-" .. n, false, false, false, false, false)
  step ("snapshot " .. n .. " load-" .. n)
end
close_session ()
step ("closed")
LUA

# The sound in a saved plug-in state (base64, or the .vstpreset's component
# chunk): the preset image's words, one "word value" a line.
cat > "$work/words.py" <<'PY'
import base64, re, sys
def image_of(blob):
    i = blob.find(b'\xf0')
    while i >= 0:
        if i + 381 <= len(blob) and blob[i + 380] == 0xF7:
            return blob[i:i + 381]
        i = blob.find(b'\xf0', i + 1)
    return None
def words(image):
    d = image[32:380]
    return [((d[k] & 0x0F) << 12) | (d[k + 1] << 6) | d[k + 2] for k in range(0, len(d), 3)]
what, path = sys.argv[1], sys.argv[2]
raw = open(path, 'rb').read()
if what == 'preset':
    image = image_of(raw)
else:
    # The snapshot: the plug-in's state, base64 inside the processor's element.
    image = None
    text = raw.decode('utf-8', 'replace')
    for m in re.finditer(r'>([A-Za-z0-9+/=\s]{500,})<', text):
        try:
            image = image_of(base64.b64decode(''.join(m.group(1).split())))
        except Exception:
            image = None
        if image:
            break
if image is None:
    sys.exit('no preset image in ' + path)
for n, w in enumerate(words(image)):
    print(n, w)
PY

status=0
for variant in $variants; do
    case $variant in
        vi) name="Dulox Editor-VI"; bundle=$bundle_vi ;;
        plain) name="Dulox Editor"; bundle=$bundle_plain ;;
        *) echo "unknown variant $variant (vi or plain)" >&2; exit 2 ;;
    esac
    tag=$variant
    home="$work/$tag/home"
    mkdir -p "$home/.vst3" "$home/.config/ardour7" "$work/$tag/run" "$work/$tag/runtime/$(id -u)"
    chmod 700 "$work/$tag/run" "$work/$tag/runtime/$(id -u)"
    ln -s "$bundle" "$home/.vst3/"
    touch "$home/.config/ardour7/.a7"
    run() {
        env -u DISPLAY HOME="$home" XDG_CONFIG_HOME="$home/.config" XDG_RUNTIME_DIR="$work/$tag/run" \
            DULOX_USER_RUNTIME_ROOT="$work/$tag/runtime" "$@"
    }
    say "$tag: indexing $name for Ardour"
    run env LD_LIBRARY_PATH=/usr/lib/ardour7 timeout 120 /usr/lib/ardour7/ardour-vst3-scanner -f "$home/.vst3/$name.vst3" \
        > "$out/$tag-scanner.log" 2>&1

    log="$out/$tag-session.log"
    say "$tag: session with $name: save P1, P2; load P1, P2, P1 (each load bounded to $load_bound s)"
    run /usr/bin/ardour7-lua "$work/presets.lua" "$work/$tag/session" "$name" > "$log" 2>&1 &
    lua_pid=$!

    # Each step must come within its bound: the set-up and saves within
    # 180 s, each load within load_bound.
    verdict=""
    last="" since=$(date +%s)
    while :; do
        sleep 1
        now=$(grep -a '^step:' "$log" | tail -1)
        if [ "$now" != "$last" ]; then last=$now since=$(date +%s); fi
        kill -0 "$lua_pid" 2>/dev/null || break
        bound=180
        case "$last" in "step: loading"*) bound=$load_bound ;; esac
        if [ $(( $(date +%s) - since )) -ge "$bound" ]; then verdict=stuck; break; fi
    done
    grep -a '^step:' "$log" | sed "s/^step: /    /"

    if [ "$verdict" = stuck ]; then
        # ardour7-lua is a wrapper: the session runs in its last descendant.
        target=$lua_pid
        while c=$(pgrep -P "$target" | head -1) && [ -n "$c" ]; do target=$c; done
        t1=$(awk '{ print $14 + $15 }' "/proc/$target/task/$target/stat" 2>/dev/null)
        sleep 5
        t2=$(awk '{ print $14 + $15 }' "/proc/$target/task/$target/stat" 2>/dev/null)
        gdb -p "$target" -batch -ex "thread apply all bt 40" > "$out/$tag-threads.txt" 2>&1
        say "$tag: no answer for $bound s after \"${last#step: }\"; CPU ticks its main thread used in 5 s: $(( ${t2:-0} - ${t1:-0} ))"
        say "$tag: where the threads wait (from $out/$tag-threads.txt):"
        # The thread that runs the preset load, innermost frames first.
        awk '/^Thread /{ t = $0; keep = 0 } /load_preset|load_state/{ keep = 1 } { buf[t] = buf[t] "\n" $0 } END { for (k in buf) if (buf[k] ~ /load_preset/) print k buf[k] }' \
            "$out/$tag-threads.txt" | grep -o 'in [A-Za-z_:0-9~<>]*\|^Thread [0-9]*' | head -14 | sed 's/^/      /'
        say "$tag: FAILED: Ardour froze loading a preset saved with its own preset call"
        kill -9 "$target" "$lua_pid" 2>/dev/null; wait "$lua_pid" 2>/dev/null; lua_pid=""
        status=1
        continue
    fi
    wait "$lua_pid"; rc=$?; lua_pid=""
    if ! grep -aq '^step: closed' "$log"; then
        say "$tag: the session ended early (exit status $rc; see $log)"
        status=$(( status > 2 ? status : 2 )); continue
    fi
    if [ "$(grep -ac '^step: saved P[12] true' "$log")" -ne 2 ]; then
        say "$tag: the presets were not both saved (see $log)"; status=2; continue
    fi
    say "$tag: every load returned"

    # The sound of each load against the preset's file.
    bad=0
    for n in 1 2 3; do
        label=$(grep -a "^step: loading $n " "$log" | awk '{ print $4 }')
        preset=$(find "$home" -name "$label.vstpreset" | head -1)
        snapshot="$work/$tag/session/load-$n.ardour"
        want=$(grep -a "^step: values $label " "$log" | cut -d' ' -f4-)
        got=$(grep -a "^step: read $n $label " "$log" | cut -d' ' -f5-)
        if [ -z "$preset" ] || ! python3 "$work/words.py" preset "$preset" > "$work/want-$n" 2> "$work/err"; then
            say "$tag: load $n ($label): no sound in the preset file ($(cat "$work/err" 2>/dev/null))"; bad=1; continue
        fi
        if ! python3 "$work/words.py" snapshot "$snapshot" > "$work/got-$n" 2> "$work/err"; then
            say "$tag: load $n ($label): no sound in the snapshot ($(cat "$work/err"))"; bad=1; continue
        fi
        differ=$(paste -d' ' "$work/want-$n" "$work/got-$n" | awk '$2 != $4' | wc -l)
        say "$tag: load $n ($label): words of the saved sound that differ from the preset's: $differ of $(wc -l < "$work/want-$n")"
        paste -d' ' "$work/want-$n" "$work/got-$n" | awk '$2 != $4 { print "      word " $1 ": preset " $2 ", saved " $4 }' | head -6
        say "$tag: load $n ($label): Ardour reads $got(saved as $want)"
        [ "$differ" -eq 0 ] || bad=1
        # Ardour reads back the plug-in's own value, the 14-bit word that
        # what Ardour set was kept as: within one word of it.
        same=$(printf '%s\n%s\n' "$want" "$got" | tr ' ' '\n' | grep -a '=' | awk -F= '
            { if ($1 in first) { d = $2 - first[$1]; if (d < 0) d = -d; if (d > 1.0 / 16383 + 1e-6) bad = 1; n++ } else { first[$1] = $2; m++ } }
            END { print (bad || n == 0 || n != m) ? "no" : "yes" }')
        [ "$same" = yes ] || { say "$tag: load $n ($label): Ardour's values are not the preset's"; bad=1; }
    done
    if [ $bad -eq 0 ]; then
        say "$tag: PASSED: P1, P2, P1 each loaded with their own sound, and Ardour never froze"
    else
        say "$tag: FAILED: a load did not give its preset's sound"
        status=$(( status > 1 ? status : 1 ))
    fi
done
say "done (status $status); logs in $out"
exit $status
