#!/usr/bin/env python3
# Each folder includes nothing above it: core/ beneath everything, the widget
# kit (widgets/) on core/, the sound pages (pages/) and the library
# (librarian/) on the widgets, and the window shell (editor/) on top. Each
# target that compiles one of these folders has its own command from
# compile_commands.json run on a file that includes a core header and asks
# the preprocessor, with __has_include (the same search as an #include),
# whether a header of each folder above is in sight: none may be. The core
# header must be found, or the answers prove nothing. Finding a header is the
# preprocessor's work alone, so the file is only preprocessed, never
# compiled, and a command that several targets share is run once. And no
# file in these folders reaches past its folder with a relative include.
#
#   include_order_check.py <compile_commands.json> <source dir> <target>=<folder>,<folder>...
#
# names each target and the folders it must not see.

import concurrent.futures
import json
import os
import re
import shlex
import subprocess
import sys
import tempfile

# One header of each folder, as a probe that the folder is out of sight.
FOLDER_HEADERS = {
    "widgets": "MidiLed.h",
    "pages": "PanelMain.h",
    "librarian": "PanelLibrarian.h",
    "editor": "PluginAudioProcessorEditor.h",
}
LAYERED_FOLDERS = ["core", "widgets", "pages", "librarian", "editor"]
CORE_HEADER = "MidiPortNames.h"


def command_of(entries, target):
    """The compile command of one of the target's batches of our files, as
    arguments, without its source, output and dependency-file arguments."""
    marker = "/" + target + ".dir/"
    for entry in entries:
        if marker in entry["file"] and "/Unity/" in entry["file"]:
            args = entry["arguments"] if "arguments" in entry else shlex.split(entry["command"])
            kept, skip = [], False
            for arg in args:
                if skip:
                    skip = False
                elif arg in ("-o", "-MF", "-MT", "-MQ"):
                    skip = True
                elif arg in ("-c", "-MD", "-MMD", entry["file"]) or os.path.basename(arg) == "ccache":
                    pass
                else:
                    kept.append(arg)
            return kept, entry["directory"]
    return None, None


FOUND = "dulox_include_probe_found "


def probe(args, directory, folder, number):
    """Runs one command on a file that includes the core header: its exit
    status, its messages, and the set of folder headers it finds."""
    source = os.path.join(folder, "probe%d.cpp" % number)
    output = os.path.join(folder, "probe%d.ii" % number)
    with open(source, "w") as text:
        text.write('#include "%s"\n' % CORE_HEADER)
        for header in FOLDER_HEADERS.values():
            text.write('#if __has_include("%s")\n%s%s\n#endif\n' % (header, FOUND, header))
    run = subprocess.run(args + ["-E", "-o", output, source], cwd=directory,
                         stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    found = set()
    if run.returncode == 0:
        with open(output, errors="replace") as text:
            found = {line[len(FOUND):].strip() for line in text if line.startswith(FOUND)}
    return run.returncode, run.stdout, found


def main():
    if len(sys.argv) < 4:
        print("usage: include_order_check.py <compile_commands.json> <source dir> <target>=<folder>,<folder>...")
        return 2
    with open(sys.argv[1]) as f:
        entries = json.load(f)
    source_dir = sys.argv[2]
    failures = []

    # Each distinct command runs once; the runs go at once, as a build's
    # compiles do, so the check takes about as long as one of them.
    targets, commands = [], {}
    for argument in sys.argv[3:]:
        target, _, folders = argument.partition("=")
        args, directory = command_of(entries, target)
        if args is None:
            failures.append("%s: no compile command of its own files found" % target)
            continue
        key = (directory, tuple(args))
        commands.setdefault(key, len(commands))
        targets.append((target, folders, key))

    with tempfile.TemporaryDirectory() as folder:
        with concurrent.futures.ThreadPoolExecutor(max_workers=max(1, len(commands))) as pool:
            runs = {key: pool.submit(probe, list(key[1]), key[0], folder, number) for key, number in commands.items()}
            results = {key: run.result() for key, run in runs.items()}

    for target, folders, key in targets:
        status, text, found = results[key]
        if status != 0:
            failures.append("%s: a file including %s is not preprocessed:\n%s" % (target, CORE_HEADER, text[-2000:]))
            continue
        for folder_above in [f for f in folders.split(",") if f]:
            header = FOLDER_HEADERS[folder_above]
            if header in found:
                failures.append("%s: %s of %s/ is in sight" % (target, header, folder_above))
            else:
                print("%s: %s not found, as it must be" % (target, header))

    climbing = re.compile(r'^\s*#\s*include\s*"[^"]*\.\./')
    for layer in LAYERED_FOLDERS:
        folder_path = os.path.join(source_dir, layer)
        for name in sorted(os.listdir(folder_path)):
            path = os.path.join(folder_path, name)
            if not os.path.isfile(path):
                continue
            with open(path, errors="replace") as f:
                for number, line in enumerate(f, 1):
                    if climbing.match(line):
                        failures.append("%s/%s:%d includes past its folder: %s" % (layer, name, number, line.strip()))

    for failure in failures:
        print("FAIL " + failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
