#!/bin/bash
# In Qtractor 0.9.31 (built with VST3) under a private Xvfb driven with
# xdotool, with a simulated instrument (tools/simulated-instrument.c, in the
# place of the silent sequencer stand-in; its log says what the instrument
# got): a new session of the variants given (default VI and plain), no
# plug-in state yet. Track 1's editor opens and reads the instrument's edit
# buffer; the session is saved and closed. Qtractor saves its own copy of
# every parameter (<params> of the plug-in) beside the plug-in's state and
# sets it after the state when the session is opened again. The session is
# then opened again, track 1's editor opened, left alone for a while and
# closed, several times (default 10), each time with an instrument that holds
# the sound saved:
#   - the copy Qtractor saved must be the sound's own values (the float
#     parameters' words within what six digits keep);
#   - each reopening must send the instrument the saved sound and no other
#     sound, and no controller: nobody changed a value.
# Per reopening it prints the sounds and requests in order and every
# controller the instrument got, by parameter, as "name saved->got".
# With copy "stale", track 1's saved copy is replaced, after the save, by
# the copy Qtractor keeps of an instance it was never told of (the plain
# track's: the parameters' defaults), as Qtractor saves it when it reads the
# plug-in's values before the plug-in has copied the sound read into them;
# the first check is then left out.
#
#   tools/qtractor/edit-buffer-reopen.sh [build folder] [Qtractor prefix] [out folder] [rounds] [variants] [copy]
#
# variants: one per track, vi or plain; copy: as-saved (default) or stale,
# which needs a plain track as track 2. Needs what
# tools/qtractor/removed-track-notice.sh needs, and python3. Exit status 0
# when the saved copy was the sound's and every reopening sent the saved
# sound and no controller, 1 when one did not, 2 when the run could not get
# that far.
set -u
root=$(cd "$(dirname "$0")/../.." && pwd)
build=$(cd "${1:-$root/build-release}" && pwd) || exit 2
prefix=${2:-}
out=$(mkdir -p "${3:-/tmp/dulox-qtractor-edit-buffer}" && cd "${3:-/tmp/dulox-qtractor-edit-buffer}" && pwd)
rounds=${4:-10}
variants=${5:-vi plain}
copy=${6:-as-saved}
queue_calls=${DULOX_QUEUE_CALLS:-/work/shared/hosts/qtractor/sequencer-queue-calls.c}
stand_in=$root/tools/simulated-instrument.c
. "$root/tools/qtractor/qtractor-common.sh"

tag=edit-buffer
# Qtractor's first scan makes an instance, which unpacks the factory presets.
echo "VST3:$HOME/.vst3/Dulox Editor-VI.vst3/Contents/x86_64-linux/Dulox Editor-VI.so" \
    | "$prefix/lib/qtractor/qtractor_plugin_scan" > /dev/null 2>&1
factory=$(find "$HOME" -type d -name "Factory Presets" | head -1)
[ -n "$factory" ] || { say "FAILED: no factory presets unpacked under $HOME"; exit 2; }
first8=$(find "$factory" -maxdepth 1 -name "*.syx" | sort | head -8 | paste -sd:)
# The instrument's edit buffer: the fifth factory sound; its bank: the first
# eight in turn.
export DULOX_INSTRUMENT_LOG="$out/instrument.log"
export DULOX_INSTRUMENT_SOUNDS="$(find "$factory" -maxdepth 1 -name "*.syx" | sort | sed -n 5p):$first8"
rm -f "$DULOX_INSTRUMENT_LOG" "$out"/after-*.log; touch "$DULOX_INSTRUMENT_LOG"

tracks=()
for v in $variants; do
    case $v in vi) tracks+=("Dulox Editor-VI") ;; plain) tracks+=("Dulox Editor") ;; *) echo "unknown variant $v" >&2; exit 2 ;; esac
done
make_session $tag "${tracks[@]}"
session="$work/$tag/$tag.qtr"
title() { xdotool getwindowname "$main_window"; }

start_servers
start_qtractor "$session" || exit 2
w=$(step "open track 1's editor" open_editor 1 1 700 0) || exit 2
# A new instance's editor asks the instrument for its edit buffer.
for _ in $(seq 1 20); do
    grep -q ' request 03 ' "$DULOX_INSTRUMENT_LOG" && break
    sleep 0.5
done
# The sound read makes the session changed (Qtractor's title gains
# "[modified]"), which it must be for Qtractor to save it.
for _ in $(seq 1 30); do
    case "$(title)" in *modified*) break ;; esac
    sleep 1
done
sleep 2
shot $tag-1-read
say "$tag: edit-buffer requests: $(grep -c ' request 03 ' "$DULOX_INSTRUMENT_LOG"); title \"$(title)\""
if ! step "save" save_session "$session"; then
    exit 2
fi
cp "$session" "$out/$tag-saved.qtr"
stop_qtractor

if [ "$copy" = stale ]; then
    python3 - "$session" <<'PY' || { say "FAILED: no copy of track 2's to put in track 1's place"; exit 2; }
import sys, xml.etree.ElementTree as ET
tree = ET.parse(sys.argv[1])
tracks = {t.get('name'): t for t in tree.getroot().iter('track')}
never_told = {p.get('name'): p.text for p in tracks['Track 2'].iter('param')}
if not never_told: sys.exit(1)
for p in tracks['Track 1'].iter('param'):
    if p.get('name') in never_told: p.text = never_told[p.get('name')]
tree.write(sys.argv[1])
PY
    say "$tag: track 1's saved copy replaced by the copy of an instance Qtractor was never told of"
fi

# The sound track 1 saved (its image, for the instrument to hold from now on,
# as a real one does after the save), and the float parameters whose value
# Qtractor saved beside it is not the sound's word: what it would set again.
python3 - "$session" "Track 1" "$work/saved.syx" "$root/resources/PARAMETERS.csv" "$work/saved-words" <<'PY' > "$work/saved-check" || { say "FAILED: no sound saved for track 1"; exit 2; }
import base64, csv, sys, zlib, xml.etree.ElementTree as ET
session, name, image_out, table, words_out = sys.argv[1:]
rows = list(csv.DictReader(open(table), delimiter=';'))
for track in ET.parse(session).getroot().iter('track'):
    if track.get('name') != name: continue
    state = None
    for config in track.iter('config'):
        if config.get('key') == 'state':
            state = zlib.decompress(base64.b64decode(''.join((config.text or '').split()))[4:])
    if state is None or state[0] != 0xF0 or state[380] != 0xF7: sys.exit(1)
    open(image_out, 'wb').write(state[:381])
    d = state[32:380]
    words = [((d[k] & 0x0F) << 12) | (d[k + 1] << 6) | d[k + 2] for k in range(0, len(d), 3)]
    with open(words_out, 'w') as f:
        for n, v in enumerate(words): print(n, v, file=f)
    print('name', ''.join(chr(v) for v in words[1:17] if 32 <= v < 127).rstrip().replace(' ', '_') or '(unnamed)')
    saved = {p.get('name'): float((p.text or '0').strip()) for p in track.iter('param')}
    off = []
    for r in rows:
        if r['Type'] != 'float' or r['Name'] not in saved: continue
        word = words[int(r['StructureID'])]
        value = saved[r['Name']]
        if abs(value - word / 16383.0) > 1.0e-5 * max(value, word / 16383.0, 1.0e-9):
            off.append('%s %d->%d' % (r['Name'], word, int(value * 16383.0)))
    print('params', len(saved))
    print('off', len(off), ' '.join(off))
    sys.exit(0)
sys.exit(1)
PY
saved=$(awk '$1 == "name" { print $2 }' "$work/saved-check")
say "$tag: track 1 saved \"$saved\" and $(awk '$1 == "params" { print $2 }' "$work/saved-check") parameter values; the instrument holds the sound from now on"
off=$(awk '$1 == "off" { print $2 }' "$work/saved-check")
say "$tag: float values Qtractor saved that are not the sound's words: $off $(awk '$1 == "off" { $1 = ""; $2 = ""; print }' "$work/saved-check")"
export DULOX_INSTRUMENT_SOUNDS="$work/saved.syx:$first8"

# The controllers of a log, by parameter: a float's two controllers as one
# word, against the saved sound's word.
controllers() {
    python3 - "$1" "$root/resources/PARAMETERS.csv" "$work/saved-words" <<'PY'
import csv, sys
log, table, words_file = sys.argv[1:]
rows = list(csv.DictReader(open(table), delimiter=';'))
words = {int(n): int(v) for n, v in (l.split() for l in open(words_file))}
by_msb = {int(r['MidiCCMSB']): r for r in rows if r['MidiCCMSB']}
lsb_of = {int(r['MidiCCLSB']): r for r in rows if r['MidiCCLSB']}
out, msb = [], {}
for line in open(log):
    f = line.split()
    if len(f) < 6 or f[2] != 'cc': continue
    c, v = int(f[4]), int(f[5])
    if c in by_msb and by_msb[c]['MidiCCLSB']:
        msb[c] = v
    elif c in lsb_of and int(lsb_of[c]['MidiCCMSB']) in msb:
        r = lsb_of[c]
        out.append('%s %d->%d' % (r['Name'], words.get(int(r['StructureID']), -1), msb.pop(int(r['MidiCCMSB'])) * 128 + v))
    elif c in by_msb:
        r = by_msb[c]
        out.append('%s %d->cc%d' % (r['Name'], words.get(int(r['StructureID']), -1), v))
    else:
        out.append('cc%d=%d' % (c, v))
print(' '.join(out))
PY
}

wrong=0 sent_values=0 twice=0
for round in $(seq 1 "$rounds"); do
    mark=$(wc -l < "$DULOX_INSTRUMENT_LOG")
    start_qtractor "$session" || exit 2
    # Qtractor puts its window back where it stood, by its saved geometry:
    # at the top left again, where the clicks expect it.
    xdotool windowmove "$main_window" 0 0; sleep 1
    # The plain track's instance, restored with no editor, may hold the
    # instrument: it yields to the editor shown.
    step "reopened: open track 1's editor" open_editor 1 1 700 0 > /dev/null || exit 2
    sleep 12
    shot $tag-2-reopened-$round > /dev/null
    t=$(title)
    tail -n +"$((mark + 1))" "$DULOX_INSTRUMENT_LOG" > "$out/after-$round.log"
    stop_qtractor
    cp "$out/qtractor-$tag.log" "$out/qtractor-$tag-$round.log"
    sent=$(grep ' got-sound ' "$out/after-$round.log" | grep -v '(slot)' | awk -v s="$saved" '$4 == s' | wc -l)
    others=$(grep ' got-sound ' "$out/after-$round.log" | grep -v '(slot)' | awk -v s="$saved" '$4 != s' | wc -l)
    # Controllers of parameters (not the channel mode messages 120..127,
    # which a host sends of its own as it stops).
    ccs=$(awk '$3 == "cc" && $5 < 120' "$out/after-$round.log" | wc -l)
    order=$(grep ' got-sound \| request ' "$out/after-$round.log" | awk '{ printf "%s ", ($3 == "request" ? "request-" $4 : $4) }')
    say "$tag: reopening $round: title \"$t\"; the saved sound sent $sent times, other sounds $others, controllers $ccs"
    say "$tag: reopening $round: in order: ${order:-nothing}"
    [ "$ccs" -eq 0 ] || sent_values=$((sent_values + 1))
    [ "$(grep -c ' cc ' "$out/after-$round.log")" -eq 0 ] || say "$tag: reopening $round: controllers: $(controllers "$out/after-$round.log")"
    [ "$sent" -le 1 ] || twice=$((twice + 1))
    [ "$sent" -ge 1 ] && [ "$others" -eq 0 ] && [ "$ccs" -eq 0 ] || wrong=$((wrong + 1))
done
say "$tag: of $rounds reopenings: with controllers $sent_values, the saved sound sent more than once $twice, not the saved sound alone $wrong"
status=0
if [ "$copy" = stale ]; then
    :
elif [ "$off" -eq 0 ]; then
    say "$tag: PASSED: the values Qtractor saved are the sound's"
else
    say "$tag: FAILED: $off float values Qtractor saved are not the sound's"
    status=1
fi
if [ $wrong -eq 0 ]; then
    say "$tag: PASSED: every reopening sent the saved sound and no controller"
else
    say "$tag: FAILED: $wrong of $rounds reopenings did not send the saved sound alone (controllers in $sent_values)"
    status=1
fi
exit $status
