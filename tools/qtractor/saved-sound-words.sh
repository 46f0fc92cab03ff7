#!/bin/bash
# In Qtractor 0.9.31 (built with VST3) under a private Xvfb driven with
# xdotool: one track with the instrument variant. Its editor steps to the
# next preset (a factory sound, put where a bank read puts it) and the
# session is saved. Qtractor saves the plug-in's state (the sound's image)
# and, beside it, its own copy of every parameter (six significant digits),
# which it sets after the state when the session is opened again.
#   session:  the session is opened again and saved again (untouched): the
#             sound saved the second time must be the first one word for word;
#             then once more (a second reopening, saved a third time).
#   preset:   a Qtractor plug-in preset is saved from the plug-in's
#             Properties form (its preset box and Save button), the sound is
#             stepped away from, the preset is chosen in the form again, and
#             the session is saved: the sound saved must be the preset's,
#             word for word (Qtractor gives the preset's state, then its
#             values).
# The words are read from the state Qtractor saved (tools/qtractor/sound-words.py).
#
#   tools/qtractor/saved-sound-words.sh [build folder] [Qtractor prefix] [out folder] [scenarios]
#
# Needs what tools/qtractor/removed-track-notice.sh needs, and python3;
# scenarios default to "session preset". Exit status 0 when every sound came
# back word for word, 1 when one did not, 2 when the run could not get that far.
set -u
root=$(cd "$(dirname "$0")/../.." && pwd)
build=$(cd "${1:-$root/build-release}" && pwd) || exit 2
prefix=${2:-}
out=$(mkdir -p "${3:-/tmp/dulox-qtractor-words}" && cd "${3:-/tmp/dulox-qtractor-words}" && pwd)
scenarios=${4:-session preset}
queue_calls=${DULOX_QUEUE_CALLS:-/work/shared/hosts/qtractor/sequencer-queue-calls.c}
. "$root/tools/qtractor/qtractor-common.sh"

words() { python3 "$root/tools/qtractor/sound-words.py" "$@"; }

# compare_words <tag> <first> <second>: prints the words that differ as
# (word, first, second) and how many; true when none does.
compare_words() {
    local n
    n=$(paste -d' ' "$2" "$3" | awk '$1 == "word" && $3 != $6' | wc -l)
    say "$1: words that differ: $n of $(grep -c '^word' "$2") ($(head -1 "$2" | cut -d' ' -f2-) / $(head -1 "$3" | cut -d' ' -f2-))"
    [ "$n" -eq 0 ] || say "$1:   $(paste -d' ' "$2" "$3" | awk '$1 == "word" && $3 != $6 { printf "(%s, %s, %s) ", $2, $3, $6 }')"
    [ "$n" -eq 0 ]
}

# Qtractor's first scan makes an instance, which unpacks the factory presets.
echo "VST3:$HOME/.vst3/Dulox Editor-VI.vst3/Contents/x86_64-linux/Dulox Editor-VI.so" \
    | "$prefix/lib/qtractor/qtractor_plugin_scan" > /dev/null 2>&1
factory=$(find "$HOME" -type d -name "Factory Presets" | head -1)
[ -n "$factory" ] || { say "FAILED: no factory presets unpacked under $HOME"; exit 2; }
bank="$(dirname "$(dirname "$factory")")/Hardware bank"
mkdir -p "$bank"
# A bank read names each slot's file by its number ("000.syx"); the selector
# loads only files so named from that folder.
n=0
find "$factory" -maxdepth 1 -name "*.syx" | sort | head -8 | while read -r f; do
    cp "$f" "$bank/$(printf '%03d' "$n").syx"; n=$((n + 1))
done

start_servers
# Qtractor proposes to save presets in its working folder.
cd "$work"

# next_preset <editor window>: the preset selector's lower arrow.
next_preset() {
    eval "$(xdotool getwindowgeometry --shell "$1")"
    xdotool mousemove $((X + 676)) $((Y + 48)) click 1
    sleep 3
}
title() { xdotool getwindowname "$main_window"; }

# The plug-in's Properties form of track 1 (its title is the editor's): the
# plug-in's menu, Properties.
form=""
open_form() {
    local f
    xdotool mousemove 180 "$(plugin_y 1)" click 3
    sleep 1.5
    xdotool key p
    for _ in $(seq 1 20); do
        sleep 0.5
        for f in $(xdotool search --onlyvisible --name "^Dulox Editor-VI - Track 1" 2>/dev/null); do
            [ "$f" != "$w" ] && { form=$f; xdotool windowmove "$form" 0 800; sleep 1; return 0; }
        done
    done
    return 1
}
# Types a preset's name into the form's preset box (its first field).
type_preset_name() {
    xdotool windowfocus --sync "$form" 2>/dev/null || xdotool windowfocus "$form"
    sleep 0.5
    eval "$(xdotool getwindowgeometry --shell "$form")"
    xdotool mousemove $((X + 120)) $((Y + 22)) click 1
    sleep 0.5
    xdotool key ctrl+a
    xdotool type --delay 80 "$1"
    sleep 0.5
}
# save_preset_in_form <name>: the name in the preset box, then Save (two
# fields on), and the file dialog's proposal accepted.
save_preset_in_form() {
    local d
    [ -n "$form" ] || open_form || return 1
    shot preset-form
    type_preset_name "$1"
    xdotool key Tab Tab space
    for _ in $(seq 1 20); do
        d=$(xdotool search --onlyvisible --name "^Save Preset" 2>/dev/null | head -1)
        [ -n "$d" ] && break
        sleep 0.5
    done
    [ -n "$d" ] || { shot preset-no-dialog; return 1; }
    shot preset-save-dialog
    xdotool windowfocus --sync "$d" 2>/dev/null; xdotool key Return
    for _ in $(seq 1 20); do
        [ -n "$(find "$HOME" "$work" -name "*$1.qtx" 2>/dev/null | head -1)" ] && { sleep 1; return 0; }
        sleep 0.5
    done
    return 1
}
# load_preset_in_form <name>: the preset box's list (its arrow), the name's
# first letter, Return: a choice from the list, which loads the preset.
load_preset_in_form() {
    xdotool windowfocus --sync "$form" 2>/dev/null || xdotool windowfocus "$form"
    eval "$(xdotool getwindowgeometry --shell "$form")"
    xdotool mousemove $((X + 180)) $((Y + 14)) click 1
    sleep 1.5
    shot preset-list
    xdotool type --delay 80 "${1:0:1}"
    sleep 0.5
    xdotool key Return
    sleep 3
}

status=0
for tag in $scenarios; do
    make_session "$tag" "Dulox Editor-VI"
    session="$work/$tag/$tag.qtr"
    start_qtractor "$session" || exit 2
    # Qtractor puts its window back where it last stood: at the top left
    # again, where the clicks expect it.
    xdotool windowmove "$main_window" 0 0; sleep 1
    w=$(step "open track 1's editor" open_editor 1 1 700 0) || exit 2
    step "step to the next preset" next_preset "$w" || exit 2
    shot $tag-1-stepped
    step "save" save_session "$session" || exit 2
    cp "$session" "$out/$tag-1.qtr"
    words "$session" "Track 1" > "$out/$tag-words-1" || { say "$tag: FAILED: no sound saved"; exit 2; }
    say "$tag: sound saved: \"$(head -1 "$out/$tag-words-1" | cut -d' ' -f2-)\""

    case $tag in
    session)
        verdict=0
        for round in 2 3; do
            stop_qtractor
            start_qtractor "$session" || exit 2
            xdotool windowmove "$main_window" 0 0; sleep 1
            shot $tag-$round-reopened
            say "$tag: reopened, title \"$(title)\""
            # Qtractor writes only a session it counts as changed: track 1
            # muted and unmuted (its M button) changes nothing of the plug-in's.
            case "$(title)" in
                *modified*) ;;
                *) xdotool mousemove 76 206 click 1; sleep 1; xdotool click 1; sleep 1 ;;
            esac
            step "save again" save_session "$session" || exit 2
            cp "$session" "$out/$tag-$round.qtr"
            words "$session" "Track 1" > "$out/$tag-words-$round" || { say "$tag: FAILED: no sound saved"; exit 2; }
            compare_words "$tag (saved $((round - 1)) against saved $round)" "$out/$tag-words-$((round - 1))" "$out/$tag-words-$round" \
                || verdict=1
        done
        if [ $verdict -eq 0 ]; then
            say "$tag: PASSED: the sound saved, reopened and saved again came back word for word"
        else
            say "$tag: FAILED: the sound saved, reopened and saved again came back with other words"
            status=1
        fi
        ;;
    preset)
        save_preset_in_form P1 || { say "$tag: FAILED to save a Qtractor preset (see $out)"; exit 2; }
        preset_file=$(find "$HOME" "$work" -name '*P1.qtx' 2>/dev/null | head -1)
        [ -n "$preset_file" ] || { say "$tag: FAILED: no preset file written"; exit 2; }
        words "$preset_file" > "$out/$tag-words-preset" || { say "$tag: FAILED: no sound in $preset_file"; exit 2; }
        compare_words "$tag (saved session against the preset file)" "$out/$tag-words-1" "$out/$tag-words-preset" || true
        step "step away to another preset" next_preset "$w" || exit 2
        step "choose P1 in the form" load_preset_in_form P1 || exit 2
        shot $tag-2-loaded
        step "save" save_session "$session" || exit 2
        cp "$session" "$out/$tag-2.qtr"
        words "$session" "Track 1" > "$out/$tag-words-2" || { say "$tag: FAILED: no sound saved"; exit 2; }
        if compare_words "$tag (the preset against the sound saved after loading it)" "$out/$tag-words-preset" "$out/$tag-words-2"; then
            say "$tag: PASSED: the Qtractor preset came back word for word"
        else
            say "$tag: FAILED: the Qtractor preset came back with other words"
            status=1
        fi
        ;;
    esac
    stop_qtractor
done
say "done (status $status); screenshots and logs in $out"
exit $status
