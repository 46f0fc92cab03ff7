#!/bin/sh
# Starts the standalone app in the current (virtual) display, finds its
# 880x620 window, checks that a second start ends at once, takes a
# screenshot, then quits the app and checks that it ended cleanly.
# usage: standalone_smoke.sh <app> <pictures folder>
set -eu
app="$1"
pictures="$2"

home="$(mktemp -d /tmp/dulox-standalone-XXXXXX)"
trap 'rm -rf "$home"' EXIT
export HOME="$home" XDG_CONFIG_HOME="$home/config"
mkdir -p "$XDG_CONFIG_HOME" "$pictures"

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

# A second start ends at once and leaves the first running.
if ! timeout 20 "$app" > "$home/second.log" 2>&1; then
    echo "FAILED: the second start did not end by itself"; kill "$pid"; exit 1
fi
kill -0 "$pid" || { echo "FAILED: the first app ended"; exit 1; }
[ "$(xdotool search --name '^Dulox Editor$' | wc -l)" -ge 1 ]

sleep 2
echo "resident memory: $(ps -o rss= -p "$pid") kB"

# Idle processor time over 10 s, in clock ticks of user and system time.
ticks() { awk '{ print $14 + $15 }' "/proc/$1/stat"; }
before=$(ticks "$pid"); sleep 10; after=$(ticks "$pid")
echo "idle CPU over 10 s: $(( (after - before) * 1000 / $(getconf CLK_TCK) )) ms of processor time"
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
