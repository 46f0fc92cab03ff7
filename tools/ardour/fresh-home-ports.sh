#!/bin/sh
# A new user's first start in Debian's Ardour 7, headless: Ardour's own VST3
# scanner (ardour-vst3-scanner) loads the plug-in for a moment, then a
# session made with Ardour's Lua session tool (ardour7-lua, dummy audio
# engine) puts the plug-in on a MIDI track and runs for a few seconds. After
# each step the script prints what "Dulox Editor.prefs" holds for the
# instrument's ports. The names must be kept both or neither, never one alone
# (unless the user chose it). A second round starts from preferences that
# already hold the input's name alone (as an earlier version could leave
# them): with the instrument present, the output is looked for by name.
#
# Where the instrument (a MIDI port whose name contains "Orvo Dulox") is not
# present, nothing is found and both names stay empty; the script says so.
#
#   tools/ardour/fresh-home-ports.sh [build folder] [rounds]
#
# The build folder holds the plug-in bundle built without sanitizers (Ardour's
# tools hang with the address sanitizer's runtime preloaded), default
# build-ardour:
#   cmake -S . -B build-ardour -G Ninja -DCMAKE_BUILD_TYPE=Debug -DDULOX_SANITIZE=OFF
#   cmake --build build-ardour --target DuloxEditorVI_VST3
# Every round gets a home, configuration and runtime folder of its own, and
# no display.
set -u

build=${1:-build-ardour}
rounds=${2:-3}
bundle=$(find "$build" -path '*VST3*' -name 'Dulox Editor-VI.vst3' -type d 2>/dev/null | head -n 1)

if [ -z "$bundle" ]; then
    echo "no 'Dulox Editor-VI.vst3' under $build: build the DuloxEditorVI_VST3 target first" >&2
    exit 2
fi

bundle=$(cd "$bundle" && pwd)
scanner=/usr/lib/ardour7/ardour-vst3-scanner

for tool in "$scanner" /usr/bin/ardour7-lua; do
    [ -x "$tool" ] || { echo "missing $tool (apt-get install --no-install-recommends ardour)" >&2; exit 2; }
done

if find "$bundle" -name '*.so' -exec ldd {} \; 2>/dev/null | grep -q 'libasan\|libtsan'; then
    echo "the bundle in $build was built with a sanitizer: use a build without (see the top of this script)" >&2
    exit 2
fi

instrument_present=no
if grep -qs "Orvo Dulox" /proc/asound/seq/clients; then
    instrument_present=yes
fi

script_dir=$(mktemp -d)
trap 'rm -rf "$script_dir"' EXIT

cat > "$script_dir/session.lua" <<'LUA'
-- Argument: the session folder. A MIDI track with the plug-in, a few seconds
-- of the engine running, then the session is saved and closed.
local folder = arg[1]
AudioEngine:set_backend ("None (Dummy)", "", "")
local session = create_session (folder, "fresh", 48000)
if not session then print ("session: could not be made") return end

local found = nil
for info in ARDOUR.LuaAPI.list_plugins ():iter () do
    if info.name == "Dulox Editor-VI" then found = info end
end
print ("session: the plug-in is " .. (found and "listed" or "NOT listed") .. " among Ardour's plug-ins")

local tracks = Session:new_midi_track (ARDOUR.ChanCount (ARDOUR.DataType ("midi"), 1),
                                       ARDOUR.ChanCount (ARDOUR.DataType ("audio"), 2),
                                       true, ARDOUR.PluginInfo (), nil, nil, 1, "Dulox",
                                       ARDOUR.PresentationInfo.max_order, ARDOUR.TrackMode.Normal, true)
local plugin = ARDOUR.LuaAPI.new_plugin (Session, "Dulox Editor-VI", ARDOUR.PluginType.VST3, "")
if plugin:isnil () then
    print ("session: the plug-in could not be made")
else
    for track in tracks:iter () do track:add_processor_by_index (plugin, 0, nil, true) end
    print ("session: the plug-in runs on a track")
end

local waited = 0
while waited < 4000 do ARDOUR.LuaAPI.usleep (100000) waited = waited + 100 end
Session:save_state ("", false, false, false, false, false)
close_session ()
print ("session: closed")
LUA

prefs_value() {   # file key
    [ -f "$1" ] || { echo "(no file)"; return; }
    value=$(grep -o "<VALUE name=\"$2\" val=\"[^\"]*\"" "$1" | sed 's/.*val="\(.*\)"/\1/')
    echo "\"$value\""
}

report() {   # home step
    prefs="$1/.config/Orvo Music Inc./Dulox/Dulox Editor.prefs"
    [ -f "$prefs" ] || prefs=$(find "$1" -name 'Dulox Editor.prefs' 2>/dev/null | head -n 1)
    input=$(prefs_value "$prefs" DefaultMidiInput)
    output=$(prefs_value "$prefs" DefaultMidiOutput)
    in_empty=no; out_empty=no
    case "$input" in '""'|"(no file)") in_empty=yes ;; esac
    case "$output" in '""'|"(no file)") out_empty=yes ;; esac
    verdict=ok
    [ "$in_empty" = "$out_empty" ] || verdict="HALF A PAIR"
    echo "  after $2: DefaultMidiInput=$input DefaultMidiOutput=$output  [$verdict]"
    [ "$verdict" = ok ]
}

failures=0
round=1
while [ "$round" -le "$rounds" ]; do
    for start in fresh input-only; do
        home=$(mktemp -d)
        mkdir -p "$home/.vst3" "$home/.config" "$home/run"
        chmod 700 "$home/run"
        ln -s "$bundle" "$home/.vst3/"
        # As at a first start in the GUI: Ardour looks for plug-ins (running
        # its scanner on each new bundle) when it starts.
        mkdir -p "$home/.config/ardour7"
        printf '%s\n' '<?xml version="1.0" encoding="UTF-8"?>' '<Ardour>' '  <Config>' \
            '    <Option name="discover-plugins-on-start" value="1"/>' '  </Config>' '</Ardour>' > "$home/.config/ardour7/config"

        if [ "$start" = input-only ]; then
            prefs_dir="$home/.config/Orvo Music Inc./Dulox"
            mkdir -p "$prefs_dir"
            printf '%s\n' '<?xml version="1.0" encoding="UTF-8"?>' '<PROPERTIES>' \
                '  <VALUE name="DefaultMidiInput" val="Orvo Dulox"/>' '</PROPERTIES>' > "$prefs_dir/Dulox Editor.prefs"
        fi

        echo "round $round, $start home $home"
        run() {
            env -u DISPLAY HOME="$home" XDG_CONFIG_HOME="$home/.config" XDG_RUNTIME_DIR="$home/run" "$@"
        }

        # The scanner indexes the bundle where Ardour finds it; the session
        # reads what it wrote.
        run env LD_LIBRARY_PATH=/usr/lib/ardour7 timeout 60 "$scanner" -f "$home/.vst3/$(basename "$bundle")" > "$home/scanner.log" 2>&1
        status=$?
        echo "  scanner: exit status $status$( [ $status -eq 124 ] && echo ' (did not end within 60 s: killed)')"

        if ! report "$home" "the scanner"; then
            [ "$start" = input-only ] && [ "$instrument_present" = no ] || failures=$((failures + 1))
        fi

        run timeout 120 /usr/bin/ardour7-lua "$script_dir/session.lua" "$home/session" > "$home/session.log" 2>&1
        status=$?
        grep '^session:' "$home/session.log" | sed 's/^/  /'
        echo "  ardour7-lua: exit status $status$( [ $status -eq 124 ] && echo ' (did not end within 120 s: killed)')"
        if report "$home" "the session"; then
            :
        elif [ "$start" = input-only ] && [ "$instrument_present" = no ]; then
            echo "  (kept as the user had it: no port to find)"
        else
            failures=$((failures + 1))
        fi

        [ "$instrument_present" = yes ] || echo "  (no MIDI port named \"Orvo Dulox\" on this machine: nothing can be found by name)"

        rm -rf "$home"
    done
    round=$((round + 1))
done

echo "half pairs left: $failures"
[ "$failures" -eq 0 ]
