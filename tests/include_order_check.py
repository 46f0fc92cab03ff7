#!/usr/bin/env python3
# Each folder includes nothing above it: core/ beneath everything, the widget
# kit (widgets/) on core/, the sound pages (pages/) and the library
# (librarian/) on the widgets, and the window shell (editor/) on top. Each
# target that compiles one of these folders is given a file that includes a
# header of each folder it must not see, compiled with that target's own
# command from compile_commands.json: it must not compile because the header
# is not found. The same command must compile a file that includes a core
# header, or the failure proves nothing. And no file in these folders reaches
# past its folder with a relative include.
#
#   include_order_check.py <compile_commands.json> <source dir> <target>=<folder>,<folder>...
#
# names each target and the folders it must not see.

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


def compile_probe(args, directory, include, folder):
    path = os.path.join(folder, "probe.cpp")
    with open(path, "w") as probe:
        probe.write('#include "%s"\n' % include)
    run = subprocess.run(args + ["-fsyntax-only", path], cwd=directory,
                         stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    return run.returncode, run.stdout


def main():
    if len(sys.argv) < 4:
        print("usage: include_order_check.py <compile_commands.json> <source dir> <target>=<folder>,<folder>...")
        return 2
    with open(sys.argv[1]) as f:
        entries = json.load(f)
    source_dir = sys.argv[2]
    failures = []

    with tempfile.TemporaryDirectory() as folder:
        for argument in sys.argv[3:]:
            target, _, folders = argument.partition("=")
            args, directory = command_of(entries, target)
            if args is None:
                failures.append("%s: no compile command of its own files found" % target)
                continue
            status, text = compile_probe(args, directory, CORE_HEADER, folder)
            if status != 0:
                failures.append("%s: a file including %s does not compile:\n%s" % (target, CORE_HEADER, text[-2000:]))
                continue
            for folder_above in [f for f in folders.split(",") if f]:
                header = FOLDER_HEADERS[folder_above]
                status, text = compile_probe(args, directory, header, folder)
                missing = header in text and ("No such file" in text or "not found" in text)
                if status == 0 or not missing:
                    failures.append("%s: a file including %s %s" % (target, header,
                                    "compiles" if status == 0 else "fails for another reason:\n" + text[-2000:]))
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
