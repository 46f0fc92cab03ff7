#!/bin/sh
# Starts the updater under a virtual display with a firmware archive on the
# Desktop, finds its window, starts a second copy outside the first one's
# session, without $XDG_RUNTIME_DIR (which must bring the first copy's window
# to the front and end at once),
# asks the window to close the way a window manager does, and checks that the
# program ended cleanly with "shutdown" as the last line of its log.
set -eu
program="$1"
here="$(cd "$(dirname "$0")" && pwd)"
home="$(mktemp -d)"
trap 'rm -rf "$home"' EXIT
export HOME="$home" XDG_CONFIG_HOME="$home/.config" XDG_RUNTIME_DIR="$home/run"
# The system's runtime folder of this user, as the login manager makes it
# (/run/user/<uid>), under a root of this run's own.
export DULOX_USER_RUNTIME_ROOT="$home/run-user" DULOX_TEMP_ROOT="$home/tmp"
user_runtime="$DULOX_USER_RUNTIME_ROOT/$(id -u)"
mkdir -p "$home/Desktop" "$DULOX_USER_RUNTIME_ROOT"
mkdir -m 700 "$home/run" "$user_runtime"

python3 - "$home/Desktop/dulox-fw-1.0.0.ofw" <<'PY'
import hashlib, sys, zipfile
message = [0xF0, 0x04, 0x18, 0x70] + [i % 128 for i in range(250)] + [0xF7]
image = bytes(message + message)
with zipfile.ZipFile(sys.argv[1], "w") as z:
    z.writestr("dulox-fw-1.0.0.syx", image)
    z.writestr("dulox-fw-1.0.0.sha", hashlib.sha256(image).hexdigest() + "  dulox-fw-1.0.0.syx\n")
PY

# Leaks of the system libraries the framework loads at run time (sound, fonts)
# are not the program's.
export ASAN_OPTIONS="detect_leaks=0"

xvfb-run -a -s "-screen 0 1024x768x24 -noreset" sh -c '
    python3 "$2/close_window.py" --prepare || exit 1
    "$1" > "$HOME/out.txt" 2>&1 &
    pid=$!
    # Waits are long enough for a busy machine: at load 70-80 the whole run
    # under the sanitizers took over two minutes.
    for i in $(seq 1 1200); do
        window=$(xdotool search --name "^Dulox Firmware Updater$" 2>/dev/null | head -n 1) || true
        [ -n "$window" ] && break
        kill -0 $pid 2>/dev/null || break
        sleep 0.1
    done
    if [ -z "$window" ]; then echo "no window"; kill $pid; exit 1; fi
    # A second copy started outside the session (as from cron or env -i)
    # brings the running one to the front and ends at once.
    timeout 180 env -u XDG_RUNTIME_DIR "$1" > "$HOME/second.txt" 2>&1 || { echo "second copy: exit $?"; kill $pid; exit 1; }
    kill -0 $pid 2>/dev/null || { echo "the first copy ended"; exit 1; }
    grep -q "Another copy was started: this window comes to the front" "$XDG_CONFIG_HOME/Orvo Firmware Updater/ofu-dulox" \
        || { echo "the first copy was not asked to the front"; kill $pid; exit 1; }
    [ -e "$3/Dulox/DuloxFirmwareUpdater.lock" ] || { echo "no lock in the user runtime folder"; kill $pid; exit 1; }
    [ "$(xdotool search --name "^Dulox Firmware Updater$" | wc -l)" -ge 1 ] || { echo "window gone"; kill $pid; exit 1; }

    # The framework may replace the window while it settles: look again.
    sleep 1
    window=$(xdotool search --name "^Dulox Firmware Updater$" 2>/dev/null | tail -n 1)
    python3 "$2/close_window.py" "$window" || { kill $pid; exit 1; }
    for i in $(seq 1 600); do
        kill -0 $pid 2>/dev/null || break
        sleep 0.1
    done
    if kill -0 $pid 2>/dev/null; then echo "still running"; kill $pid; exit 1; fi
    wait $pid || { echo "exit status $?"; grep -v "^ALSA" "$HOME/out.txt" | tail -n 30; exit 1; }
' smoke "$program" "$here" "$user_runtime"

log="$XDG_CONFIG_HOME/Orvo Firmware Updater/ofu-dulox"
last="$(tr -d '\r' < "$log" | grep -v '^$' | tail -n 1)"
case "$last" in
    *" - shutdown") echo "log ends with: $last" ;;
    *) echo "unexpected last log line: $last"; cat "$log"; exit 1 ;;
esac
grep -q "State 'Idle, no device' (from State 'none')" "$log" || { echo "the runner never started"; cat "$log"; exit 1; }
