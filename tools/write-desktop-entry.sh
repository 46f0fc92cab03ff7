#!/bin/sh
# Writes a desktop entry for an installed program:
#   tools/write-desktop-entry.sh TEMPLATE PROGRAM OUTPUT
# copies TEMPLATE to OUTPUT with its Exec line set to the program's full path,
# quoted as the Desktop Entry Specification asks: the whole path in double
# quotes, with ", `, $ and \ preceded by a backslash; then the value is
# escaped as every string value of the file is (a backslash doubled; newline,
# tab and carriage return as \n, \t and \r), and a % is doubled, since a
# single one starts a field code. Any path works this way, spaces, | and &
# included, except one holding "=", which the specification does not allow in
# a program's name: then nothing is written and the script fails.
set -eu

if [ "$#" -ne 3 ]; then
    echo "usage: $0 TEMPLATE PROGRAM OUTPUT" >&2
    exit 2
fi

template=$1 program=$2 output=$3

case $program in
    *=*)
        echo "$0: cannot write a desktop entry for '$program': a program's path may not hold '=' there" >&2
        exit 1 ;;
esac

nl='
'
tab=$(printf '\t')
cr=$(printf '\r')

quoted=
rest=$program
while [ -n "$rest" ]; do
    tail=${rest#?}
    c=${rest%"$tail"}
    rest=$tail
    case $c in
        '"' | '`' | '$') quoted="$quoted\\\\$c" ;;
        '\') quoted="$quoted\\\\\\\\" ;;
        '%') quoted="$quoted%%" ;;
        "$nl") quoted="$quoted\\n" ;;
        "$tab") quoted="$quoted\\t" ;;
        "$cr") quoted="$quoted\\r" ;;
        *) quoted="$quoted$c" ;;
    esac
done

written=false
tmp="$output.tmp.$$"
trap 'rm -f "$tmp"' EXIT
while IFS= read -r line || [ -n "$line" ]; do
    case $line in
        Exec=*)
            printf 'Exec="%s"\n' "$quoted"
            written=true ;;
        *)
            printf '%s\n' "$line" ;;
    esac
done < "$template" > "$tmp"

if [ "$written" != true ]; then
    echo "$0: $template has no Exec line" >&2
    exit 1
fi

mv -f "$tmp" "$output"
trap - EXIT
