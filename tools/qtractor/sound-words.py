#!/usr/bin/env python3
"""The sound a plug-in state holds, word by word.

    sound-words.py <session.qtr> <track name>   the state Qtractor saved for the
                                                track's plug-in
    sound-words.py <preset.qtx>                 the state of a Qtractor preset

Qtractor keeps a VST3 plug-in's state (the component's) compressed with
qCompress (a 4-byte big-endian length, then zlib) and in base64, as the
<config key="state"> of the plug-in. The plug-in's state begins with its
preset image: 381 bytes, a 32-byte header, then each word in three bytes
(0x40 | bits 12..15, bits 6..11, bits 0..5), then F7. Its settings follow.

Prints "name <the sound's name>", "settings <the settings' text>", then one
"word <n> <value>" a line.
"""
import base64
import re
import sys
import xml.etree.ElementTree as ET
import zlib

IMAGE = 381
HEADER = 32


def state_of(element):
    for config in element.iter('config'):
        if config.get('key') == 'state':
            raw = base64.b64decode(''.join((config.text or '').split()))
            return zlib.decompress(raw[4:])
    return None


def main():
    root = ET.parse(sys.argv[1]).getroot()
    state = None
    if len(sys.argv) > 2:
        for track in root.iter('track'):
            if track.get('name') == sys.argv[2]:
                state = state_of(track)
    else:
        state = state_of(root)
    if state is None or len(state) < IMAGE or state[0] != 0xF0 or state[IMAGE - 1] != 0xF7:
        sys.exit('no plug-in state with a preset image in ' + sys.argv[1])
    d = state[HEADER:IMAGE - 1]
    values = [((d[k] & 0x0F) << 12) | (d[k + 1] << 6) | d[k + 2] for k in range(0, len(d), 3)]
    # The name: 16 words from word 1, one character each.
    name = ''.join(chr(v) for v in values[1:17] if 32 <= v < 127).rstrip()
    print('name', name)
    settings = re.search(rb'<PLUGINSETTINGS[^>]*>', state[IMAGE:])
    print('settings', settings.group(0).decode() if settings else '(none)')
    for n, v in enumerate(values):
        print('word', n, v)


main()
