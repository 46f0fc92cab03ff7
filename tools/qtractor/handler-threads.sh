#!/bin/bash
# In Qtractor 0.9.31 (built with VST3) under a private Xvfb, with a simulated
# instrument (tools/simulated-instrument.c) that sends sounds of its own
# accord: one track with the instrument variant, no editor open. While the
# instrument sends its sounds (each one the plug-in loads), gdb watches
# Qtractor's side of the plug-in: every call of its component handler
# (restartComponent, performEdit, beginEdit, endEdit) and every command
# Qtractor puts on its undo list (qtractorCommandList::exec), each with the
# thread it came on. Qtractor's GUI thread is its main thread.
#   - every handler call must come on Qtractor's GUI thread;
#   - the loads must leave Qtractor's undo list as it was (no command for a
#     load: nobody edited anything).
#
#   tools/qtractor/handler-threads.sh [build folder] [Qtractor prefix] [out folder] [sounds]
#
# sounds (the instrument's, one every 300 ms) default to 100. Needs what
# tools/qtractor/removed-track-notice.sh needs, and gdb. Exit status 0 when
# both hold, 1 when one does not, 2 when the run could not get that far.
set -u
root=$(cd "$(dirname "$0")/../.." && pwd)
build=$(cd "${1:-$root/build-release}" && pwd) || exit 2
prefix=${2:-}
out=$(mkdir -p "${3:-/tmp/dulox-qtractor-threads}" && cd "${3:-/tmp/dulox-qtractor-threads}" && pwd)
sounds=${4:-100}
queue_calls=${DULOX_QUEUE_CALLS:-/work/shared/hosts/qtractor/sequencer-queue-calls.c}
stand_in=$root/tools/simulated-instrument.c
command -v gdb > /dev/null || { echo "gdb is not installed" >&2; exit 2; }
. "$root/tools/qtractor/qtractor-common.sh"

tag=threads
echo "VST3:$HOME/.vst3/Dulox Editor-VI.vst3/Contents/x86_64-linux/Dulox Editor-VI.so" \
    | "$prefix/lib/qtractor/qtractor_plugin_scan" > /dev/null 2>&1
factory=$(find "$HOME" -type d -name "Factory Presets" | head -1)
[ -n "$factory" ] || { say "FAILED: no factory presets unpacked under $HOME"; exit 2; }
export DULOX_INSTRUMENT_LOG="$out/instrument.log"
export DULOX_INSTRUMENT_SOUNDS="$(find "$factory" -maxdepth 1 -name "*.syx" | sort | head -2 | paste -sd:)"
# The instrument waits 3 s after the plug-in opens it, then sends; gdb is
# attached by then (Qtractor's window comes first).
export DULOX_INSTRUMENT_SENDS="300 $sounds"
rm -f "$DULOX_INSTRUMENT_LOG"; touch "$DULOX_INSTRUMENT_LOG"

cat > "$work/watch.py" <<'PY'
import gdb, os, threading
gdb.execute('set pagination off')
gdb.execute('set confirm off')
main = gdb.selected_inferior().pid
calls = {}
class Watch(gdb.Breakpoint):
    def __init__(self, where, what):
        super().__init__(where, internal=True)
        self.what = what
    def stop(self):
        t = gdb.selected_thread()
        key = (self.what, 'GUI thread' if t.ptid[1] == main else 'thread %d ("%s")' % (t.ptid[1], t.name or ''))
        calls[key] = calls.get(key, 0) + 1
        return False
for where, what in [('qtractorVst3Plugin::Handler::restartComponent', 'restartComponent'),
                    ('qtractorVst3Plugin::Handler::performEdit', 'performEdit'),
                    ('qtractorVst3Plugin::Handler::beginEdit', 'beginEdit'),
                    ('qtractorVst3Plugin::Handler::endEdit', 'endEdit'),
                    ('qtractorCommandList::exec', 'undo list command')]:
    Watch(where, what)
def report():
    for (what, thread), n in sorted(calls.items()):
        print('CALLS %s on the %s: %d' % (what, thread, n))
    print('CALLS-END')
PY

make_session $tag "Dulox Editor-VI"
start_servers
start_qtractor "$work/$tag/$tag.qtr" || exit 2
say "$tag: gdb watches Qtractor ($qt) while the instrument sends $sounds sounds, one every 300 ms"
gdb -q -batch -p "$qt" -x "$work/watch.py" -ex continue -ex 'python report()' -ex detach > "$out/gdb.log" 2>&1 &
gdb_pid=$!
# Until the instrument has sent them all (bounded), then gdb is stopped.
bound=$(( sounds * 3 / 10 + 120 ))
for _ in $(seq 1 "$bound"); do
    grep -q 'sending-done' "$DULOX_INSTRUMENT_LOG" && break
    kill -0 "$qt" 2>/dev/null || break
    sleep 1
done
sleep 3
kill -INT "$gdb_pid" 2>/dev/null
for _ in $(seq 1 60); do kill -0 "$gdb_pid" 2>/dev/null || break; sleep 1; done
kill -9 "$gdb_pid" 2>/dev/null; wait "$gdb_pid" 2>/dev/null
shot $tag-1-after

sent=$(grep -c ' sent-sound ' "$DULOX_INSTRUMENT_LOG")
say "$tag: the instrument sent $sent sounds; what gdb saw:"
grep '^CALLS ' "$out/gdb.log" | sed 's/^CALLS /    /'
grep -q '^CALLS-END' "$out/gdb.log" || { say "$tag: FAILED: gdb gave no account (see $out/gdb.log)"; exit 2; }
elsewhere=$(grep '^CALLS ' "$out/gdb.log" | grep -v 'undo list' | grep -v 'on the GUI thread' | awk -F': ' '{ s += $2 } END { print s + 0 }')
total=$(grep '^CALLS ' "$out/gdb.log" | grep -v 'undo list' | awk -F': ' '{ s += $2 } END { print s + 0 }')
undo=$(grep '^CALLS undo list' "$out/gdb.log" | awk -F': ' '{ s += $2 } END { print s + 0 }')
say "$tag: handler calls not on Qtractor's GUI thread: $elsewhere of $total; commands put on Qtractor's undo list: $undo"
status=0
[ "$sent" -gt 0 ] && [ "$total" -gt 0 ] || { say "$tag: FAILED: no load reached Qtractor's handler (see $out/instrument.log)"; exit 2; }
if [ "$elsewhere" -eq 0 ]; then
    say "$tag: PASSED: every handler call came on Qtractor's GUI thread"
else
    say "$tag: FAILED: $elsewhere handler calls came on another thread than Qtractor's GUI thread"
    status=1
fi
if [ "$undo" -eq 0 ]; then
    say "$tag: PASSED: $sent loads left Qtractor's undo list as it was"
else
    say "$tag: FAILED: $sent loads put $undo commands on Qtractor's undo list"
    status=1
fi
exit $status
