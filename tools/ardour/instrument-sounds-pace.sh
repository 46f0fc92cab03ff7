#!/bin/bash
# Sounds the instrument sends of its own accord, at the wire's pace, in a
# headless Ardour session (its Lua session tool, dummy engine at a large
# buffer): a MIDI track with the instrument variant, and a simulated
# instrument (tools/simulated-instrument.c, preloaded: this machine has no
# sequencer) that sends two factory sounds alternately as edit-buffer dumps,
# one every period, for the time given. Nobody turns a knob, so the
# instrument must get no controller at all; any controller it gets is counted
# and, by its value, said to carry the sound last sent, the other one, or
# either. At the end the session is saved: the sound it holds must be the
# last one the instrument sent.
#
#   tools/ardour/instrument-sounds-pace.sh [build folder] [out folder] [buffer] [period ms] [seconds]
#
# Defaults: build-release (the plug-ins built without sanitizers,
# -DDULOX_SANITIZE=OFF), /tmp/dulox-ardour-pace, buffer 8192, period 125 ms,
# 60 s. Needs Debian's ardour package, a C compiler, libasound2-dev and
# python3. Exit status 0 when the instrument got no controller and the
# session saved the last sound, 1 when it got some or the session saved
# another sound, 2 when the run could not get that far.
set -u
root=$(cd "$(dirname "$0")/../.." && pwd)
build=$(cd "${1:-$root/build-release}" && pwd) || exit 2
out=$(mkdir -p "${2:-/tmp/dulox-ardour-pace}" && cd "${2:-/tmp/dulox-ardour-pace}" && pwd)
buffer=${3:-8192} period=${4:-125} seconds=${5:-60}

find_bundle() { find "$build/$1_artefacts" -maxdepth 3 -type d -name "$2.vst3" | head -n 1; }
bundle_vi=$(find_bundle DuloxEditorVI "Dulox Editor-VI")
[ -n "$bundle_vi" ] || { echo "no built plug-in in $build" >&2; exit 2; }
if ldd "$bundle_vi/Contents/x86_64-linux/Dulox Editor-VI.so" | grep -q libasan; then
    echo "the plug-ins in $build are built with AddressSanitizer; build them with -DDULOX_SANITIZE=OFF" >&2
    exit 2
fi
command -v ardour7-lua > /dev/null || { echo "ardour7-lua is not installed" >&2; exit 2; }

say() { echo "[$(date -u +%T)] $*"; }
work=$(mktemp -d /tmp/dulox-ardour-pace-XXXXXX)
finish() {
    for p in $(find /proc -mindepth 2 -maxdepth 2 -name exe -lname "$work/*" -printf '%h\n' 2>/dev/null | sed 's|^/proc/||'); do
        kill "$p" 2>/dev/null
    done
    rm -rf "$work"
}
trap finish EXIT

cc -shared -fPIC -O1 -o "$work/instrument.so" "$root/tools/simulated-instrument.c" -lasound -lpthread \
    || { echo "the simulated instrument does not build (libasound2-dev)" >&2; exit 2; }

home="$work/home"
mkdir -p "$home/.vst3" "$home/.config/ardour7" "$work/run" "$work/runtime/$(id -u)"
chmod 700 "$work/run" "$work/runtime/$(id -u)"
ln -s "$bundle_vi" "$home/.vst3/"
touch "$home/.config/ardour7/.a7"
run() {
    env -u DISPLAY HOME="$home" XDG_CONFIG_HOME="$home/.config" XDG_RUNTIME_DIR="$work/run" \
        DULOX_USER_RUNTIME_ROOT="$work/runtime" "$@"
}
say "indexing the plug-in for Ardour (it unpacks the factory sounds)"
run env LD_LIBRARY_PATH=/usr/lib/ardour7 timeout 120 /usr/lib/ardour7/ardour-vst3-scanner -f "$home/.vst3/Dulox Editor-VI.vst3" \
    > "$out/scanner.log" 2>&1
factory=$(find "$home" -type d -name "Factory Presets" | head -1)
[ -n "$factory" ] || { say "FAILED: no factory sounds unpacked under $home"; exit 2; }
sound_a=$(find "$factory" -maxdepth 1 -name "*.syx" | sort | sed -n 1p)
sound_b=$(find "$factory" -maxdepth 1 -name "*.syx" | sort | sed -n 2p)
say "the instrument sends \"$(basename "$sound_a" .syx)\" and \"$(basename "$sound_b" .syx)\" in turn, one every $period ms, for $seconds s"

cat > "$work/pace.lua" <<'LUA'
-- Arguments: the session folder, the buffer size, the seconds to run.
local folder, buffer, seconds = arg[1], tonumber (arg[2]), tonumber (arg[3])
AudioEngine:set_backend ("None (Dummy)", "", "")
AudioEngine:set_buffer_size (buffer)
local session = create_session (folder, "pace", 48000)
if not session then print ("session: could not be made") return end
print ("session: engine buffer " .. Session:get_block_size ())
local tracks = Session:new_midi_track (ARDOUR.ChanCount (ARDOUR.DataType ("midi"), 1),
                                       ARDOUR.ChanCount (ARDOUR.DataType ("audio"), 2),
                                       true, ARDOUR.PluginInfo (), nil, nil, 1, "Track",
                                       ARDOUR.PresentationInfo.max_order, ARDOUR.TrackMode.Normal, true)
local proc = ARDOUR.LuaAPI.new_plugin (Session, "Dulox Editor-VI", ARDOUR.PluginType.VST3, "")
if proc:isnil () then print ("session: the plug-in could not be made") return end
for t in tracks:iter () do t:add_processor_by_index (proc, 0, nil, true) end
print ("session: the plug-in runs on a track")
local waited = 0
while waited < seconds * 1000 do ARDOUR.LuaAPI.usleep (100000) waited = waited + 100 end
Session:save_state ("", false, false, false, false, false)
close_session ()
print ("session: saved and closed")
LUA

count=$(( seconds * 1000 / period ))
export DULOX_INSTRUMENT_LOG="$out/instrument.log" DULOX_INSTRUMENT_SOUNDS="$sound_a:$sound_b" DULOX_INSTRUMENT_SENDS="$period $count"
rm -f "$DULOX_INSTRUMENT_LOG"
say "session: a track with the instrument variant, engine buffer $buffer (bounded to $((seconds + 180)) s)"
run env LD_PRELOAD="$work/instrument.so" timeout $((seconds + 180)) /usr/bin/ardour7-lua "$work/pace.lua" "$work/session" "$buffer" "$((seconds + 8))" \
    > "$out/session.log" 2>&1
rc=$?
unset DULOX_INSTRUMENT_SENDS
grep '^session:' "$out/session.log" | sed 's/^/    /'
[ $rc -eq 0 ] && grep -q "saved and closed" "$out/session.log" || { say "FAILED: the session did not end (exit status $rc; see $out/session.log)"; exit 2; }
grep -q "connected to the instrument" "$out/instrument.log" 2>/dev/null \
    || { say "FAILED: the plug-in never opened the simulated instrument (see $out/instrument.log)"; exit 2; }

python3 - "$out/instrument.log" "$root/resources/PARAMETERS.csv" "$sound_a" "$sound_b" "$work/session/pace.ardour" > "$out/verdict.txt" <<'PY'
import base64, csv, re, sys
log, table, sa, sb, session = sys.argv[1:6]
def words(image):
    d = image[32:380]
    return [((d[k] & 0x0F) << 12) | (d[k + 1] << 6) | d[k + 2] for k in range(0, len(d), 3)]
def name(image):
    return ''.join(chr(w) for w in words(image)[1:17] if 32 <= w < 127).rstrip().replace(' ', '_') or '(unnamed)'
sounds = [open(sa, 'rb').read()[:381], open(sb, 'rb').read()[:381]]
names = [name(s) for s in sounds]
# A continuous parameter's controller pair: the MSB carries word >> 7.
msb_word = {}
for row in csv.DictReader(open(table), delimiter=';'):
    if row['MidiCCMSB'] and not row['MidiStepSize'] and row['Type'] == 'float':
        msb_word[int(row['MidiCCMSB'])] = int(row['StructureID'])
last, sent, got, carry, bursts, burst_t = None, 0, 0, {'other': 0, 'last': 0, 'either': 0}, 0, -10**9
got_sounds, last_got = 0, None
for line in open(log):
    f = line.split()
    t, what = int(f[0]), f[2]
    if what == 'sent-sound':
        last, sent = int(f[3]), sent + 1
    elif what == 'got-sound':
        got_sounds, last_got = got_sounds + 1, f[3]
    elif what == 'cc':
        got += 1
        if t - burst_t > 50: bursts += 1
        burst_t = t
        cc, value = int(f[4]), int(f[5])
        if last is None or cc not in msb_word: continue
        w = msb_word[cc]
        mine, other = words(sounds[last])[w] >> 7, words(sounds[1 - last])[w] >> 7
        if mine == other: carry['either'] += 1
        elif value == other: carry['other'] += 1
        elif value == mine: carry['last'] += 1
print('sounds sent by the instrument:', sent, '; last:', names[last] if last is not None else '-')
print('controllers the instrument got:', got, 'in', bursts, 'bursts')
print('  carrying the other sound than the last one sent:', carry['other'])
print('  carrying the last one sent:', carry['last'], '; either:', carry['either'])
print('whole sounds the instrument got from the plug-in:', got_sounds, '; last:', last_got or '-')
saved = None
text = open(session, encoding='utf-8', errors='replace').read()
for m in re.finditer(r'>([A-Za-z0-9+/=\s]{500,})<', text):
    try:
        blob = base64.b64decode(''.join(m.group(1).split()))
    except Exception:
        continue
    i = blob.find(b'\xf0\x04\x18')
    if i >= 0 and len(blob) >= i + 381:
        saved = name(blob[i:i + 381]); break
print('sound the saved session holds:', saved or '-')
ok = got == 0 and last is not None and saved == names[last]
print('VERDICT', 'PASSED' if ok else 'FAILED')
PY
sed 's/^/    /' "$out/verdict.txt" | grep -v VERDICT
if grep -q "VERDICT PASSED" "$out/verdict.txt"; then
    say "PASSED: at buffer $buffer, $count sounds every $period ms brought the instrument no controller, and the session saved the last sound"
    exit 0
fi
say "FAILED: at buffer $buffer the instrument got controllers after sounds it sent, or the session saved another sound (log: $out/instrument.log)"
exit 1
