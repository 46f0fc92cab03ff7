#!/bin/sh
# Processor time at rest of the standalone app beside the framework's bare
# window (dulox_idle_floor), in one virtual display, measured the same way
# as the app's smoke test: user + system clock ticks over 10 s after 5 s of
# settling, with the pointer away from the window and then over it. Runs
# the two in turn, <rounds> times (default 3), and prints one line a run.
# usage: bench/idle.sh <build folder> [rounds]
# Run it under xvfb-run: xvfb-run -a -s "-screen 0 1280x1024x24" sh bench/idle.sh build-bench
set -eu
build="$(cd "$1" && pwd)"
rounds="${2:-3}"
app="$build/standalone/dulox-editor"
floor="$build/bench/dulox_idle_floor"

home="$(mktemp -d /tmp/dulox-idle-XXXXXX)"
trap 'rm -rf "$home"' EXIT
export HOME="$home" XDG_CONFIG_HOME="$home/config" XDG_RUNTIME_DIR="$home/run"
# Stands for /run/user and holds no folder of this user's: the runtime
# folder is $XDG_RUNTIME_DIR/Dulox, not the session's.
export DULOX_USER_RUNTIME_ROOT="$home/system-runtime-root"
mkdir -p "$XDG_CONFIG_HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"

ticks() { awk '{ print $14 + $15 }' "/proc/$1/stat"; }

# Percent of a core the process takes over 10 s.
measure()
{
    before=$(ticks "$1"); start=$(date +%s%N)
    sleep 10
    after=$(ticks "$1"); end=$(date +%s%N)
    awk -v t=$((after - before)) -v hz="$(getconf CLK_TCK)" -v w=$(((end - start) / 1000000)) \
        'BEGIN { printf "%.2f", t * 1000 / hz * 100 / w }'
}

run()
{
    name="$1"; program="$2"; title="$3"
    "$program" > "$home/$name.log" 2>&1 &
    pid=$!
    window=""
    for i in $(seq 1 150); do
        window="$(xdotool search --onlyvisible --name "^$title\$" 2>/dev/null | head -n 1 || true)"
        [ -n "$window" ] && break
        sleep 0.1
    done
    [ -n "$window" ] || { echo "$name: no window"; kill "$pid"; exit 1; }
    xdotool mousemove 5 5
    sleep 5
    away=$(measure "$pid")
    xdotool mousemove 640 512
    sleep 2
    over=$(measure "$pid")
    echo "$name: pointer away $away %, pointer over $over % of a core (load $(cut -d' ' -f1 /proc/loadavg))"
    kill -INT "$pid"
    wait "$pid" || true
}

for round in $(seq 1 "$rounds"); do
    run "framework window" "$floor" "Idle Floor"
    run "Dulox Editor app" "$app" "Dulox Editor"
done
