#!/bin/sh
# Writes the updater's desktop entry with tools/write-desktop-entry.sh for
# program paths holding the characters a shell or a desktop entry treats
# specially, and reads each Exec line back the way a launcher does: the
# string escapes, then the field codes, then the quoting. Each must give back
# exactly the path, as one argument. A path with "=" is refused.
set -eu
here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/../.." && pwd)"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

python3 - "$root/tools/write-desktop-entry.sh" "$root/updater/dulox-firmware-updater.desktop" "$work" <<'PY'
import subprocess, sys

writer, template, work = sys.argv[1:4]

def unescape_string(value):
    # Escapes of a string value: \s \n \t \r \\ and nothing else.
    out, i = [], 0
    while i < len(value):
        c = value[i]
        if c == "\\":
            if i + 1 == len(value):
                raise ValueError("a lone backslash ends the value")
            n = value[i + 1]
            if n not in "sntr\\":
                raise ValueError("unknown escape \\" + n)
            out.append({"s": " ", "n": "\n", "t": "\t", "r": "\r", "\\": "\\"}[n])
            i += 2
        else:
            out.append(c)
            i += 1
    return "".join(out)

def expand_field_codes(command):
    # Only %% is expected here: it stands for one %.
    out, i = [], 0
    while i < len(command):
        if command[i] == "%":
            if command[i + 1:i + 2] != "%":
                raise ValueError("field code %" + command[i + 1:i + 2])
            out.append("%")
            i += 2
        else:
            out.append(command[i])
            i += 1
    return "".join(out)

RESERVED = set(" \t\n\"'\\><~|&;$*?#()`")

def split_arguments(command):
    # Arguments are separated by spaces; one holding a reserved character is
    # quoted in whole with double quotes, inside which ", `, $ and \ are
    # preceded by a backslash.
    args, i = [], 0
    while i < len(command):
        if command[i] == " ":
            i += 1
            continue
        if command[i] == '"':
            arg, i = [], i + 1
            while True:
                if i >= len(command):
                    raise ValueError("unclosed quote")
                c = command[i]
                if c == '"':
                    i += 1
                    break
                if c == "\\":
                    n = command[i + 1:i + 2]
                    if n not in ('"', "`", "$", "\\"):
                        raise ValueError("backslash before " + repr(n) + " inside quotes")
                    arg.append(n)
                    i += 2
                    continue
                if c in "`$":
                    raise ValueError(repr(c) + " unescaped inside quotes")
                arg.append(c)
                i += 1
            if i < len(command) and command[i] != " ":
                raise ValueError("an argument goes on after its closing quote")
            args.append("".join(arg))
        else:
            j = command.find(" ", i)
            j = len(command) if j < 0 else j
            arg = command[i:j]
            bad = RESERVED & set(arg)
            if bad:
                raise ValueError("unquoted reserved characters " + "".join(sorted(bad)))
            args.append(arg)
            i = j
    return args

def exec_line(path):
    lines = open(path, encoding="utf-8").read().split("\n")
    found = [l[len("Exec="):] for l in lines if l.startswith("Exec=")]
    if len(found) != 1:
        raise ValueError("%d Exec lines" % len(found))
    return found[0]

programs = [
    "/home/plain/.local/bin/dulox-firmware-updater",
    "/home/Jo Smith/.local/bin/dulox-firmware-updater",
    "/home/a|b/.local/bin/dulox-firmware-updater",
    "/home/a&b/.local/bin/dulox-firmware-updater",
    "/home/$USER/.local/bin/dulox-firmware-updater",
    '/home/say "hi"/.local/bin/dulox-firmware-updater',
    "/home/back\\slash/.local/bin/dulox-firmware-updater",
    "/home/tick`s/.local/bin/dulox-firmware-updater",
    "/home/100%/.local/bin/dulox-firmware-updater",
    "/home/o'neil; (x) *?#~<>/bin/dulox-firmware-updater",
    "/home/tab\there/new\nline/dulox-firmware-updater",
    "/home/\\\\$\"`%% all/dulox-firmware-updater",
    "/home/ütf-8 ñame/dulox-firmware-updater",
]

template_lines = open(template, encoding="utf-8").read().split("\n")
failures = 0

for n, program in enumerate(programs):
    output = "%s/entry-%d.desktop" % (work, n)
    run = subprocess.run(["sh", writer, template, program, output], capture_output=True, text=True)
    try:
        if run.returncode != 0:
            raise ValueError("the writer failed: " + run.stderr.strip())
        raw = exec_line(output)
        args = split_arguments(expand_field_codes(unescape_string(raw)))
        if args != [program]:
            raise ValueError("Exec=%s reads back as %r" % (raw, args))
        # Every other line is the template's.
        written = open(output, encoding="utf-8").read().split("\n")
        others = [l for l in written if not l.startswith("Exec=")]
        if others != [l for l in template_lines if not l.startswith("Exec=")]:
            raise ValueError("other lines changed")
        print("ok    %r  ->  Exec=%s" % (program, raw))
    except (ValueError, OSError) as e:
        failures += 1
        print("FAIL  %r: %s" % (program, e))

# "=" may not appear in a program's path there: refused, nothing written.
output = work + "/equals.desktop"
run = subprocess.run(["sh", writer, template, "/home/a=b/dulox-firmware-updater", output], capture_output=True, text=True)
import os
if run.returncode == 0 or os.path.exists(output) or "=" not in run.stderr:
    failures += 1
    print("FAIL  a path with '=' was not refused: exit %d, %r" % (run.returncode, run.stderr))
else:
    print("ok    a path with '=' is refused: " + run.stderr.strip())

sys.exit(1 if failures else 0)
PY
