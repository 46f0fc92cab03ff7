# Sourced by the scripts that run a host's plug-in scanner on the plug-ins
# (tools/qtractor/scanner-starts-nothing.sh, tools/ardour/scanner-starts-nothing.sh):
# a fresh user's sandbox, and a watch of the processes started meanwhile.

exec 3>&1
say() { echo "[$(date -u +%T)] $*" >&3; }

# A fresh user: home, configuration and runtime folder of the script's own.
sandbox_begin() {
    out=$1
    work=$(mktemp -d /tmp/dulox-scanner-XXXXXX)
    export HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" XDG_RUNTIME_DIR="$work/run"
    export XDG_DATA_HOME="$work/home/.local/share"
    mkdir -p "$HOME/.vst3" "$XDG_CONFIG_HOME" "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
    # The plug-ins' runtime folder (locks, pipes) is per user and machine-wide
    # (/run/user/<uid>, else /tmp/dulox-<uid>): the sandbox gets its own, so
    # that no other program of the same user on this machine holds the
    # instrument meanwhile.
    export DULOX_USER_RUNTIME_ROOT="$work/runtime"
    mkdir -p "$DULOX_USER_RUNTIME_ROOT/$(id -u)" && chmod 700 "$DULOX_USER_RUNTIME_ROOT/$(id -u)"
    : > "$out/processes"
}

sandbox_end() {
    # Whatever the sandbox started ends with it.
    local pid
    for pid in $(sandbox_processes | cut -d' ' -f1); do kill "$pid" 2>/dev/null; done
    rm -rf "$work"
}

free_display() {
    local d=:$(( 90 + RANDOM % 100 ))
    while [ -e "/tmp/.X11-unix/X${d#:}" ] || [ -e "/tmp/.X${d#:}-lock" ]; do d=:$(( 90 + RANDOM % 100 )); done
    echo "$d"
}

# "<pid> <program>" of every process running a program of the sandbox's:
# the port-handler program is written into the user's data folder and run
# from there. (Copies other users or tests run elsewhere do not count.)
sandbox_processes() {
    find /proc -mindepth 2 -maxdepth 2 -name exe -lname "$work/*" -printf '%h %l\n' 2>/dev/null | sed 's|^/proc/||'
}

# Watches while the process runs and for 5 s after: every process the
# sandbox starts is recorded once in $out/processes.
watch_while_running() {
    local pid=$1 name=$2 until_=0
    say "$name (pid $pid) runs; watching the processes"
    while :; do
        sandbox_processes >> "$out/processes"
        sort -u -o "$out/processes" "$out/processes"
        if ! kill -0 "$pid" 2>/dev/null; then
            [ "$until_" = 0 ] && until_=$(( $(date +%s) + 5 ))
            [ "$(date +%s)" -ge "$until_" ] && break
        fi
        sleep 0.1
    done
}

# Prints what was seen and ends the script: 0 when both variants were listed
# and nothing started, 1 when something started, 2 when the scan listed less.
verdict() {
    local listed=$1 started
    started=$(wc -l < "$out/processes")
    say "processes the sandbox started while the scanner ran and 5 s after: $started"
    sed 's/^/    /' "$out/processes" >&3
    say "the plug-ins' runtime folder (locks, pipes) after the scan:"
    ( cd "$DULOX_USER_RUNTIME_ROOT" && find . -mindepth 1 -printf '    %y %p\n' ) >&3
    if [ "$listed" -lt 2 ]; then
        say "FAILED to run: the scanner listed $listed of the two variants"
        exit 2
    fi
    if [ "$started" -gt 0 ]; then
        say "FAILED: the scanner's instances started the program(s) above"
        exit 1
    fi
    say "PASSED: the scanner listed both variants and started nothing"
    exit 0
}
