#!/bin/sh
# Starts the standalone app in the current (virtual) display, finds its
# 880x620 window, checks that its class is the one the desktop entry names
# and that it carries an icon, checks that a second start ends at once,
# measures the processor time it takes at rest, takes a screenshot, then
# quits the app and checks that it ended cleanly.
# usage: standalone_smoke.sh <app> <pictures folder> <desktop entry> <limit>
# where <limit> is the most processor time at rest, in % of a core, that
# this build of the app may take.
set -eu
app="$1"
pictures="$2"
desktop_entry="$3"
limit="$4"

home="$(mktemp -d /tmp/dulox-standalone-XXXXXX)"
trap 'rm -rf "$home"' EXIT
# The app's lock and presence pipe go into the runtime folder: this one
# goes with the home, so nothing is left in /tmp. The root that stands for
# /run/user holds no folder of this user's, so it is dulox-<uid> under the
# root that stands for /tmp.
export HOME="$home" XDG_CONFIG_HOME="$home/config" XDG_RUNTIME_DIR="$home/run"
export DULOX_USER_RUNTIME_ROOT="$home/system-runtime-root" DULOX_TEMP_ROOT="$home/tmp"
mkdir -p "$XDG_CONFIG_HOME" "$XDG_RUNTIME_DIR" "$DULOX_TEMP_ROOT" "$pictures"
chmod 700 "$XDG_RUNTIME_DIR"

started=$(date +%s%N)
"$app" > "$home/app.log" 2>&1 &
pid=$!

window=""
for i in $(seq 1 150); do
    window="$(xdotool search --onlyvisible --name '^Dulox Editor$' 2>/dev/null | head -n 1 || true)"
    [ -n "$window" ] && break
    sleep 0.1
done

if [ -z "$window" ]; then
    echo "FAILED: no window titled \"Dulox Editor\""
    kill "$pid" 2>/dev/null || true
    cat "$home/app.log"
    exit 1
fi
shown=$(date +%s%N)
echo "window shown $(( (shown - started) / 1000000 )) ms after start"

geometry="$(xdotool getwindowgeometry "$window" | sed -n 's/.*Geometry: //p')"
echo "window geometry: $geometry"
[ "$geometry" = "880x620" ] || { echo "FAILED: the window is $geometry, not 880x620"; kill "$pid"; exit 1; }

# The desktop matches the window to its entry by the window's class.
wm_class="$(xprop -id "$window" WM_CLASS | sed -n 's/^WM_CLASS(STRING) = "[^"]*", "\(.*\)"$/\1/p')"
startup_class="$(sed -n 's/^StartupWMClass=//p' "$desktop_entry")"
echo "window class: \"$wm_class\", desktop entry: \"$startup_class\""
[ -n "$wm_class" ] && [ "$wm_class" = "$startup_class" ] || { echo "FAILED: the window's class is not the desktop entry's"; kill "$pid"; exit 1; }

# The app icon, 256x256, on the window.
icon="$(xprop -id "$window" -notype 32c _NET_WM_ICON | cut -c1-40)"
case "$icon" in
    "_NET_WM_ICON = 256, 256, "*) echo "window icon: 256x256" ;;
    *) echo "FAILED: the window has no icon ($icon)"; kill "$pid"; exit 1 ;;
esac

# A second start ends at once and leaves the first running.
if ! timeout 20 "$app" > "$home/second.log" 2>&1; then
    echo "FAILED: the second start did not end by itself"; kill "$pid"; exit 1
fi
kill -0 "$pid" || { echo "FAILED: the first app ended"; exit 1; }
[ "$(xdotool search --name '^Dulox Editor$' | wc -l)" -ge 1 ]

# At rest: the editor's start-up timers have run their course.
sleep 5
echo "resident memory: $(ps -o rss= -p "$pid") kB"

# Processor time at rest over 10 s, user and system, from the kernel's
# clock ticks. In a virtual display an optimised build takes 1-2 % of a
# core, about what the framework's own empty window takes there
# (bench/idle.sh): the window's 100 Hz refresh timer is most of it.
ticks() { awk '{ print $14 + $15 }' "/proc/$1/stat"; }
before=$(ticks "$pid"); start=$(date +%s%N)
sleep 10
after=$(ticks "$pid"); end=$(date +%s%N)
cpu_ms=$(( (after - before) * 1000 / $(getconf CLK_TCK) ))
wall_ms=$(( (end - start) / 1000000 ))
percent="$(awk -v c="$cpu_ms" -v w="$wall_ms" 'BEGIN { printf "%.2f", c * 100 / w }')"
echo "idle CPU: $percent % of a core ($cpu_ms ms of processor time in $wall_ms ms)"
awk -v p="$percent" -v l="$limit" 'BEGIN { exit !(p < l) }' || { echo "FAILED: the app at rest takes $percent % of a core (limit $limit %)"; kill "$pid"; exit 1; }
import -window "$window" "$pictures/standalone-window.png"

# Quit as the system asks it (Ctrl-C reaches the app as a quit request).
kill -INT "$pid"
status=0
wait "$pid" || status=$?
if grep -q "JUCE Assertion failure\|Leaked objects\|ERROR: AddressSanitizer\|runtime error" "$home/app.log"; then
    cat "$home/app.log"; exit 1
fi
[ "$status" -eq 0 ] || { echo "FAILED: the app ended with $status"; cat "$home/app.log"; exit 1; }
echo "standalone smoke test passed"
