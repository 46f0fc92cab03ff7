#!/usr/bin/python3
"""Draws the sound pages' pictures into ../resources/.

Each page's background is the whole 880 x 620 editor window with that page's
panel in it: a dark panel, the controls grouped into titled sections, a
legend for every control and the maker's logo under the page's link.  The
controls' names, kinds and bounds are read from the page's own source
(pages/<Page>.cpp), the legends from the parameter table, so a control that
moves takes its legend and its section with it.  The small pictures (square
switches, divider arrows, the linked-envelopes label) are drawn here too.

Needs only Pillow (Debian: python3-pil) and the DejaVu fonts
(fonts-dejavu-core).  Run from anywhere:

    tools/make_pages.py            # writes every picture, checks every page
    tools/make_pages.py --check    # only checks the layout rules

The check fails when a legend or a section title lies under a control, off
the page, on another legend, or has too little contrast with the panel, and
when a switch with named positions does not show its names.
"""

import csv
import os
import re
import sys

from PIL import Image, ImageDraw, ImageFilter, ImageFont

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import make_images as mi  # noqa: E402  (shared drawing helpers)

ROOT = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
OUT_DIR = os.path.join(ROOT, "resources")
FONT_DIR = "/usr/share/fonts/truetype/dejavu"

W, H = 880, 620
TOP = 76  # the pages start below the editor's header

PANEL = (24, 25, 27)
SECTION = (35, 36, 40)
SECTION_EDGE = (70, 72, 78)
LEGEND = (236, 230, 214)
TITLE = (200, 150, 50)      # the editor's amber text colour
HIGHLIGHT = (255, 182, 50)  # its highlight
DISPLAY = (10, 11, 11)

POSITION = (200, 196, 186)
LEADER = (150, 147, 140)    # the thin line from a tick to its value name
SHORT_POSITIONS = {
    "single trigger": "Single", "multi-trigger": "Multi", "EG reset": "EG Reset",
    "Low Note": "Low", "High Note": "High", "Last Note": "Last",
    "Linear Constant Rate": "Rate", "Linear Constant Time": "Time", "Exponential": "Exp",
    "Triangle": "Tri", "Square": "Sqr", "Saw": "Saw", "Ramp": "Ramp", "Sample & Hold": "S&H", "Filter EG": "F.EG",
    "off": "off", "2 semi": "2", "3 semi": "3", "4 semi": "4", "5 semi": "5", "7 semi": "7", "12 semi": "12",
    "24 semi": "24",
}

LEGEND_SIZE = 12
TITLE_SIZE = 13


def font(name, size):
    return ImageFont.truetype(os.path.join(FONT_DIR, name), size)


LEGEND_FONT = font("DejaVuSansCondensed-Bold.ttf", LEGEND_SIZE)
SMALL_FONT = font("DejaVuSansCondensed-Bold.ttf", 11)
TITLE_FONT = font("DejaVuSans-Bold.ttf", TITLE_SIZE)
POSITION_FONT = font("DejaVuSansCondensed.ttf", 11)


# ----------------------------------------------------------------------------
# the tables the code uses

def parameter_table():
    rows = {}
    with open(os.path.join(ROOT, "resources", "PARAMETERS.csv"), newline="", encoding="utf-8-sig") as f:
        for row in csv.DictReader(f, delimiter=";"):
            rows[row["Name"]] = row
    return rows


CHILD = re.compile(r'^\s*(knob|toggle|led|arrow)\s*\((\w+),(.*)\);\s*$')
MADE = re.compile(r'^\s*(\w+) = C::make(ClockDivider|MakerLink)\s*\(\{\s*(\d+),\s*(\d+),\s*(\d+),\s*(\d+)\s*\}\);')


class Child:
    def __init__(self, member, kind, name, maximum, box):
        self.member, self.kind, self.name, self.maximum, self.box = member, kind, name, maximum, box

    def visible(self):
        x, y, w, h = self.box
        return x < W and y < H - TOP


def children_of(page):
    """The page's children in creation order, from its constructor."""
    result = []
    with open(os.path.join(ROOT, "pages", page + ".cpp"), encoding="utf-8") as f:
        for line in f:
            m = MADE.match(line)
            if m:
                kind = "menu" if m.group(2) == "ClockDivider" else "link"
                result.append(Child(m.group(1), kind, "LFOClockDivider" if kind == "menu" else "",
                                    None, tuple(int(v) for v in m.group(3, 4, 5, 6))))
                continue
            m = CHILD.match(line)
            if not m:
                continue
            kind, member, rest = m.groups()
            args = [a.strip() for a in rest.split(",")]
            box = tuple(int(a) for a in args[-4:])
            name = args[0].strip('"') if args and args[0].startswith('"') else ""
            maximum = float(args[1]) if kind == "knob" and len(args) >= 7 else 1.0
            result.append(Child(member, {"toggle": "switch"}.get(kind, kind), name, maximum, box))
    if not result:
        raise RuntimeError("no children found in pages/%s.cpp" % page)
    return result


# ----------------------------------------------------------------------------
# rectangles (x0, y0, x1, y1) in picture coordinates

def rect(box):
    x, y, w, h = box
    return (x, y + TOP, x + w, y + h + TOP)


def overlaps(a, b):
    return a[0] < b[2] and b[0] < a[2] and a[1] < b[3] and b[1] < a[3]


def union(rs):
    return (min(r[0] for r in rs), min(r[1] for r in rs), max(r[2] for r in rs), max(r[3] for r in rs))


def grow(r, dx, dy=None):
    dy = dx if dy is None else dy
    return (r[0] - dx, r[1] - dy, r[2] + dx, r[3] + dy)


LINE_GAP = 1


def text_size(text, fnt):
    """Width and height of the text's ink, from the top of a capital down to a descender;
    a legend may have several lines."""
    lines = text.split("\n")
    l, t, r, b = fnt.getbbox("Hg")
    width = max(fnt.getbbox(line)[2] - fnt.getbbox(line)[0] for line in lines)
    return width, len(lines) * (b - t) + (len(lines) - 1) * LINE_GAP


def draw_text(d, r, text, fnt, fill):
    """Draws a text into its box, each line centred."""
    l, t, rr, b = fnt.getbbox("Hg")
    y = r[1]
    for line in text.split("\n"):
        lw = fnt.getbbox(line)[2] - fnt.getbbox(line)[0]
        d.text(((r[0] + r[2] - lw) // 2 - fnt.getbbox(line)[0], y - t), line, font=fnt, fill=fill)
        y += b - t + LINE_GAP


def text_offset(fnt):
    """How far below the drawing origin the ink starts."""
    return fnt.getbbox("Hg")[1]


def distance_to_rect(x, y, r):
    """How far the point lies from the nearest point of the rectangle."""
    dx = max(r[0] - x, 0.0, x - r[2])
    dy = max(r[1] - y, 0.0, y - r[3])
    return (dx * dx + dy * dy) ** 0.5


def leader_rect(line):
    """The pixels a leader line covers."""
    return (int(min(x for x, _ in line)) - 1, int(min(y for _, y in line)) - 1,
            int(max(x for x, _ in line)) + 2, int(max(y for _, y in line)) + 2)


def crosses(r, frame):
    """True when the rectangle lies across the frame's border: partly in, partly out."""
    inside = r[0] > frame[0] and r[2] < frame[2] and r[1] > frame[1] and r[3] < frame[3]
    return overlaps(r, frame) and not inside


def luminance(c):
    def ch(v):
        v = v / 255.0
        return v / 12.92 if v <= 0.03928 else ((v + 0.055) / 1.055) ** 2.4
    return 0.2126 * ch(c[0]) + 0.7152 * ch(c[1]) + 0.0722 * ch(c[2])


def contrast(a, b):
    la, lb = sorted((luminance(a), luminance(b)), reverse=True)
    return (la + 0.05) / (lb + 0.05)


# ----------------------------------------------------------------------------
# the pages: sections (title, members), legends (short forms of the
# parameters' descriptions; members without a name need one here)

PAGES = {
    "PanelMain": {
        "file": "PanelMain_panel_page_backmin.png",
        "tab": 0,
        "sections": [
            ("VCO 2", ["VCO2Frequency"]),
            ("FILTER", ["FilterCutoffFreq", "FilterResonance", "FilterEGAmount"]),
            ("OUTPUT", ["OutputLevel"]),
            ("WAVE", ["VCO1Waveform", "VCO2Waveform"]),
            ("MIXER", ["VCO1Level", "VCO2Level"]),
            ("FILTER ENVELOPE", ["FilterEGAttack", "filterEnvelopeProxy", "FilterEGSustain"]),
            (None, ["Release"]),
            ("LFO", ["LFORate", "PitchLFOAmount", "FilterLFOAmount"]),
            ("VOLUME ENVELOPE", ["VolumeEGAttack", "volumeEnvelopeProxy", "VolumeEGSustain"]),
            (None, ["GlideRate", "Glide"]),
        ],
        "legends": {
            "VCO2Frequency": "Frequency", "FilterCutoffFreq": "Cutoff", "FilterResonance": "Resonance",
            "FilterEGAmount": "EG Amount", "OutputLevel": "Level", "VCO1Waveform": "VCO 1 Square",
            "VCO2Waveform": "VCO 2 Square", "VCO1Level": "VCO 1 Level", "VCO2Level": "VCO 2 Level",
            "FilterEGAttack": "Attack", "filterEnvelopeProxy": "Decay / Release", "FilterEGSustain": "Sustain",
            "Release": "Release", "LFORate": "Rate", "PitchLFOAmount": "Pitch Amount",
            "FilterLFOAmount": "Filter Amount", "VolumeEGAttack": "Attack",
            "volumeEnvelopeProxy": "Decay / Release", "VolumeEGSustain": "Sustain", "GlideRate": "Glide Rate",
            "Glide": "Glide On", "outgoingLed": "MIDI OUT", "incomingLed": "MIDI IN",
        },
        # the Release switch sits right under the output knob: no room for a frame between
        "legends_above": ["OutputLevel"],
    },
    "PanelUnderTheWood": {
        "file": "PanelUnderTheWood_under_the_hood_page_backmin.png",
        "tab": 1,
        "sections": [
            ("VCO 2", ["VCO2BeatFrequency", "VCO2hardSync", "VCOReset"]),
            ("FILTER", ["FilterKBAmount", "FilterVelocitySens"]),
            ("VOLUME", ["VolumeVelocitySens"]),
            ("INPUT", ["ExtInputLevel"]),
            ("KEYBOARD", ["TriggerMode", "KeyPriority"]),
            ("PITCH BEND", ["BendUpAmount", "BendDownAmount"]),
            ("GLIDE", ["GlideType", "LegatoGlide"]),
            ("LFO", ["LfoShape"]),
            ("VOICE", ["VCO2Only"]),
            ("LFO SYNC", ["LFOKBTrigger", "LFOMIDISync", "LFOClockDivider"]),
        ],
        "legends": {
            "VCO2BeatFrequency": "Beat Frequency", "VCO2hardSync": "Hard\nSync", "VCOReset": "VCO\nReset",
            "FilterKBAmount": "Keyboard Amt", "FilterVelocitySens": "Velocity Sens.",
            "VolumeVelocitySens": "Velocity Sens.", "ExtInputLevel": "Ext. Input Level",
            "TriggerMode": "Trigger Mode", "KeyPriority": "Key Priority", "BendUpAmount": "Bend Up",
            "BendDownAmount": "Bend Down", "GlideType": "Glide Type", "LegatoGlide": "Legato",
            "LfoShape": "Shape", "VCO2Only": "VCO 2\nOnly", "LFOKBTrigger": "KB\nTrigger",
            "LFOMIDISync": "MIDI\nSync", "LFOClockDivider": "Clock Divider",
            "outgoingLed": "MIDI OUT", "incomingLed": "MIDI IN",
        },
        "positions": ["BendUpAmount", "BendDownAmount", "TriggerMode", "KeyPriority", "GlideType", "LfoShape"],
    },
    "PanelExtended": {
        "file": "PanelExtended_extended_page_backmin.png",
        "tab": 2,
        "printed_arrows": True,
        "sections": [
            ("OSCILLATORS", ["VCO1Waveform", "VCO2Waveform", "VCO2Frequency", "VCO2BeatFrequency",
                             "VCO2hardSync", "VCOReset"]),
            ("LFO", ["LFORate", "LfoShape", "PitchLFOAmount", "FilterLFOAmount", "VCO2Only", "LFOKBTrigger",
                     "LFOMIDISync", "LFOClockDivider"]),
            ("MIXER", ["VCO1Level", "VCO2Level", "ExtInputLevel"]),
            ("FILTER", ["FilterCutoffFreq", "FilterResonance", "FilterEGAmount", "FilterKBAmount",
                        "FilterVelocitySens"]),
            ("FILTER ENVELOPE", ["FilterEGAttack", "FilterEGDecay", "FilterEGSustain", "FilterEGRelease"]),
            ("VOLUME ENVELOPE", ["VolumeEGAttack", "VolumeEGDecay", "VolumeEGSustain", "VolumeEGRelease"]),
            ("KEYBOARD", ["TriggerMode", "KeyPriority"]),
            ("GLIDE", ["Glide", "GlideRate", "GlideType", "LegatoGlide"]),
            ("BEND", ["BendDownAmount", "BendUpAmount"]),
            ("VOLUME", ["VolumeVelocitySens", "OutputLevel"]),
        ],
        "legends": {
            "VCO1Waveform": "VCO1\nSquare", "VCO2Waveform": "VCO2\nSquare", "VCO2Frequency": "VCO2 Freq.",
            "VCO2BeatFrequency": "VCO2 Beat", "VCO2hardSync": "Hard Sync", "VCOReset": "Reset",
            "LFORate": "Rate", "LfoShape": "Shape", "PitchLFOAmount": "Pitch Amt", "FilterLFOAmount": "Filter Amt",
            "VCO2Only": "VCO2\nOnly", "LFOKBTrigger": "KB Trig", "LFOMIDISync": "Sync",
            "LFOClockDivider": "Clock Divider", "VCO1Level": "VCO 1", "VCO2Level": "VCO 2",
            "ExtInputLevel": "Ext. In", "FilterCutoffFreq": "Cutoff", "FilterResonance": "Resonance",
            "FilterEGAmount": "EG Amount", "FilterKBAmount": "KB Amount", "FilterVelocitySens": "Velocity",
            "FilterEGAttack": "Attack", "FilterEGDecay": "Decay", "FilterEGSustain": "Sustain",
            "FilterEGRelease": "Release", "VolumeEGAttack": "Attack", "VolumeEGDecay": "Decay",
            "VolumeEGSustain": "Sustain", "VolumeEGRelease": "Release", "TriggerMode": "Trigger",
            "Glide": "On", "GlideRate": "Rate", "GlideType": "Type", "LegatoGlide": "Legato",
            "BendDownAmount": "Down", "BendUpAmount": "Up", "KeyPriority": "Priority",
            "VolumeVelocitySens": "Velocity", "OutputLevel": "Level",
            "outgoingLed": "OUT", "incomingLed": "IN",
        },
        "positions": ["BendUpAmount", "BendDownAmount", "TriggerMode", "KeyPriority", "GlideType"],
        # the LFO's shape switch has knobs close on either side: its names go above and below it
        "positions_with_leaders": ["LfoShape"],
    },
}

TABS = [("EDITOR", (32, 32, 62, 32)), ("UNDER THE WOOD", (115, 31, 62, 32)), ("EXTENDED", (198, 31, 62, 32)),
        ("LIBRARY", (704, 31, 62, 32)), ("SETUP", (792, 31, 62, 32))]
HEADER_CONTROLS = [(291, 39, 139, 17), (497, 38, 193, 20), (439, 38, 16, 20), (461, 39, 16, 20),
                   (613, 61, 30, 11), (645, 61, 42, 11)] + [b for _, b in TABS]


# ----------------------------------------------------------------------------
# placing legends and titles

class Layout:
    def __init__(self, page, children, params):
        self.page = page
        self.children = [c for c in children if c.visible()]
        self.params = params
        layout_of_page = PAGES[page]
        self.obstacles = [rect(c.box) for c in self.children]
        self.legends = {}   # member -> (text, rect, font)
        self.problems = []
        self.leaders = []   # (member, [(x, y), ...]): lines from a switch's ticks to its value names
        with_leaders = layout_of_page.get("positions_with_leaders", [])
        for c in self.children:
            text = self.legend_text(c, layout_of_page)
            if text and c.member not in with_leaders:
                self.place_legend(c, text)
        for member in with_leaders:
            c = next(c for c in self.children if c.member == member)
            self.place_positions_with_leaders(c, self.legend_text(c, layout_of_page))
        for member in layout_of_page.get("positions", []):
            self.place_positions(next(c for c in self.children if c.member == member))
        # a switch or stepped knob that has value names shows them
        for c in self.children:
            if c.kind == "knob" and c.name and len([v for v in self.params[c.name]["Type"].split("|") if v.strip()]) > 1 \
                    and not any(key.startswith("pos:%s:" % c.member) for key in self.legends):
                self.problems.append("%s: %s shows no value names" % (self.page, c.member))
        self.sections = []
        for title, members in layout_of_page["sections"]:
            self.place_section(title, members)
        self.separate_sections()
        for i, (title, frame) in enumerate(self.sections):
            for other_title, other in self.sections[i + 1:]:
                if overlaps(frame, other):
                    self.problems.append("%s: sections %s and %s overlap" % (self.page, title, other_title))
            for c in self.children:
                # a lamp may sit on a frame; the arrows belong to their menu
                if c not in self.members[i] and c.kind not in ("led", "arrow", "link") \
                        and overlaps(grow(rect(c.box), -3), frame):
                    self.problems.append("%s: section %s covers %s" % (self.page, title, c.member))
            # titles sit on their frame's top edge on purpose; every other text
            # lies wholly inside a frame or wholly outside it, clear of its border
            for key, (text, r, _) in self.legends.items():
                if not key.startswith("title:") and crosses(grow(r, 1), frame):
                    self.problems.append("%s: %s crosses the frame of %s" % (self.page, text.replace("\n", " "),
                                                                            title or "an untitled section"))
            for member, line in self.leaders:
                if crosses(grow(leader_rect(line), 1), frame):
                    self.problems.append("%s: a leader of %s crosses the frame of %s" % (self.page, member,
                                                                                      title or "an untitled section"))

    def separate_sections(self):
        """Frames that would touch are pulled apart to the middle of the gap between them."""
        self.members = [m for _, _, m in self.sections]
        frames = [list(f) for _, f, _ in self.sections]
        for i in range(len(frames)):
            for j in range(len(frames)):
                a, b = frames[i], frames[j]
                if i == j or not overlaps(a, b):
                    continue
                dx = min(a[2], b[2]) - max(a[0], b[0])
                dy = min(a[3], b[3]) - max(a[1], b[1])
                if dx <= dy and a[0] < b[0]:
                    mid = (a[2] + b[0]) // 2
                    a[2], b[0] = mid - 1, mid + 1
                elif dy < dx and a[1] < b[1]:
                    mid = (a[3] + b[1]) // 2
                    a[3], b[1] = mid - 1, mid + 1
        self.sections = [(t, tuple(f)) for (t, _, _), f in zip(self.sections, frames)]

    def legend_text(self, c, layout_of_page):
        if c.member in layout_of_page["legends"]:
            return layout_of_page["legends"][c.member]
        if c.kind in ("knob", "switch", "menu") and c.name:
            return self.params[c.name]["Description"]
        if c.kind in ("knob", "switch", "menu"):
            self.problems.append("%s: %s has no legend" % (self.page, c.member))
        return None

    def free(self, r, ignore=None):
        if r[0] < 2 or r[2] > W - 2 or r[1] < TOP + 1 or r[3] > H - 1:
            return False
        for o in self.obstacles:
            if o != ignore and overlaps(r, o):
                return False
        if any(overlaps(r, leader_rect(line)) for _, line in self.leaders):
            return False
        # texts keep a little air between them
        return all(not overlaps(grow(r, 4, 1), lr) for _, lr, _ in self.legends.values())

    def place_legend(self, c, text):
        fnt = SMALL_FONT if c.kind == "led" else LEGEND_FONT
        tw, th = text_size(text, fnt)
        x0, y0, x1, y1 = rect(c.box)
        cx = (x0 + x1) // 2
        # a knob's picture leaves its box's outer rows empty: its legend may use them
        inset = 2 if c.kind == "knob" else -1
        candidates = [(cx - tw // 2, y1 - inset), (cx - tw // 2, y0 - th + inset),
                      (x1 + 3, (y0 + y1 - th) // 2), (x0 - tw - 3, (y0 + y1 - th) // 2)]
        if c.member in PAGES[self.page].get("legends_above", []):
            candidates = candidates[1:2] + candidates[:1] + candidates[2:]
        for (lx, ly) in candidates:
            r = (lx, ly, lx + tw, ly + th)
            if self.free(r, ignore=rect(c.box)):
                self.legends[c.member] = (text, r, fnt)
                return
        self.problems.append("%s: no free place for the legend of %s" % (self.page, c.member))

    def same_section(self, c, member):
        return any(c.member in members and member in members for _, members in PAGES[self.page]["sections"])

    def place_positions(self, c):
        """The value names around a pointer switch or a stepped knob, one at each of its
        positions, just outside the reach of its ticks and pointer."""
        names = [v for v in self.params[c.name]["Type"].split("|") if v.strip()]
        x0, y0, x1, y1 = rect(c.box)
        cx, cy = (x0 + x1) / 2.0, (y0 + y1) / 2.0
        w, h = x1 - x0, y1 - y0
        if len(names) == 3:
            angles, reach = [-60.0, 0.0, 60.0], w * 0.478       # a pointer switch's ticks
        elif c.maximum + 1 == len(names) and w in (94, 64):
            angles, reach = mi.knob_angles(len(names), mi.KNOB_SWEEP), w * 0.478
        else:                                                     # a knob's steps over its sweep
            angles = [-mi.KNOB_SWEEP + 2.0 * mi.KNOB_SWEEP * int(i / c.maximum * mi.KNOB_FRAMES)
                      / (mi.KNOB_FRAMES - 1) if i < c.maximum else mi.KNOB_SWEEP for i in range(len(names))]
            reach = min(w, h) * 0.39 * 1.245
        placed = []
        for name, a in zip(names, angles):
            short = SHORT_POSITIONS.get(name, name)
            tw, th = text_size(short, POSITION_FONT)
            # near its tick, clear of the ticks' and the pointer's reach, and as
            # little outside the control's own box as can be
            best = None
            # first with room for a section frame around every other control and
            # value name; failing that, a neighbour in the same section needs no
            # frame between them, only the air texts keep anyway
            for close_to_own_section in (False, True):
                if best is not None:
                    break
                for radius in range(int(reach) + 3, int(reach) + 34):
                    for turn in range(-20, 21, 4):
                        px, py = mi.polar(cx, cy, radius, a + turn)
                        r = (int(round(px - tw / 2.0)), int(round(py - th / 2.0)),
                             int(round(px - tw / 2.0)) + tw, int(round(py - th / 2.0)) + th)
                        if distance_to_rect(cx, cy, r) < reach + 2.0:
                            continue
                        if not self.free(r, ignore=rect(c.box)) or any(overlaps(grow(r, 2, 0), p) for _, p in placed):
                            continue
                        if any(overlaps(r, grow(rect(o.box), 3 if close_to_own_section and self.same_section(c, o.member)
                                                 else 8))
                               for o in self.children if o is not c):
                            continue
                        if any(overlaps(r, grow(o, 8, 0) if close_to_own_section and self.same_section(c, key.split(":")[1])
                                        else grow(o, 12, 60))
                               for key, (_, o, _) in self.legends.items() if key.startswith("pos:")):
                            continue
                        outside = max(0, x0 - r[0]) + max(0, r[2] - x1) + max(0, y0 - r[1]) + max(0, r[3] - y1)
                        score = outside * 1.0 + abs(turn) * 0.8 + (radius - reach) * 0.5
                        if best is None or score < best[0]:
                            best = (score, r)
            if best is None:
                self.problems.append("%s: no room for the position %s of %s" % (self.page, short, c.member))
                return
            placed.append((short, best[1]))
        for short, r in placed:
            self.legends["pos:%s:%s" % (c.member, short)] = (short, r, POSITION_FONT)

    def place_positions_with_leaders(self, c, legend):
        """The value names of a pointer switch that has no room beside it: the names of the
        ticks that point up sit in a row above the control, those of the ticks that point
        down in a row below it, each at the end of a short leader drawn on from its tick;
        the two side ticks' leaders run straight up past the upper row to a second row
        above it.  The control's legend goes on top.  Reading round the switch, the names
        come in the order of its positions."""
        names = [SHORT_POSITIONS.get(v, v) for v in self.params[c.name]["Type"].split("|") if v.strip()]
        x0, y0, x1, y1 = rect(c.box)
        cx, cy = (x0 + x1) / 2.0, (y0 + y1) / 2.0
        reach = (x1 - x0) * 0.478                    # the ticks' outer end
        angles = mi.knob_angles(len(names), mi.KNOB_SWEEP)
        # leaders start just beyond the ticks and run straight along the pixel grid
        ends = [tuple(int(round(v)) for v in mi.polar(cx, cy, reach + 1.5, a)) for a in angles]
        side = [i for i, a in enumerate(angles) if 45.0 <= abs(a) <= 112.5]
        up = [i for i, a in enumerate(angles) if abs(a) < 45.0]
        down = [i for i, a in enumerate(angles) if abs(a) > 112.5]
        th = text_size("Hg", POSITION_FONT)[1]
        air, gap = 4, 3
        placed, lines = {}, {}
        side_x = {i: ends[i][0] for i in side}
        # the upper row: each name over its tick, kept between the side leaders
        left = max([side_x[i] for i in side if angles[i] < 0], default=x0) + air
        right = min([side_x[i] for i in side if angles[i] > 0], default=x1) - air + 1
        row = y0 - 1 - th
        xs = [(i, text_size(names[i], POSITION_FONT)[0]) for i in up]
        starts = [int(round(ends[i][0] - tw / 2.0)) for i, tw in xs]
        for k in range(len(xs)):                     # push apart from the left...
            lo = left if k == 0 else starts[k - 1] + xs[k - 1][1] + air
            starts[k] = max(starts[k], lo)
        for k in reversed(range(len(xs))):          # ...and back from the right
            hi = right - xs[k][1] if k == len(xs) - 1 else starts[k + 1] - air - xs[k][1]
            starts[k] = min(starts[k], hi)
        for (i, tw), sx in zip(xs, starts):
            placed[i] = (sx, row, sx + tw, row + th)
            x = min(max(ends[i][0], sx + 2), sx + tw - 2)
            lines[i] = [(x, ends[i][1]), (x, row + th + 1)]
        top = row
        # the side names one row higher, each centred on its leader
        row = top - gap - th
        for i in side:
            tw = text_size(names[i], POSITION_FONT)[0]
            sx = side_x[i] - tw // 2
            placed[i] = (sx, row, sx + tw, row + th)
            lines[i] = [ends[i], (side_x[i], ends[i][1]), (side_x[i], row + th + 1)]
            top = row
        # the lower row: each name under its tick
        for i in down:
            tw = text_size(names[i], POSITION_FONT)[0]
            sx = int(round(ends[i][0] - tw / 2.0))
            placed[i] = (sx, y1 + 1, sx + tw, y1 + 1 + th)
            lines[i] = [ends[i], (ends[i][0], y1 - 1)]
        for i, r in sorted(placed.items()):
            if distance_to_rect(cx, cy, r) < reach + 2.0 or not self.free(r, ignore=rect(c.box)):
                self.problems.append("%s: no room for the position %s of %s" % (self.page, names[i], c.member))
            self.legends["pos:%s:%s" % (c.member, names[i])] = (names[i], r, POSITION_FONT)
        for i in sorted(lines):
            line = lines[i]
            own = placed[i]
            lr = leader_rect(line)
            if any(overlaps(lr, rect(o.box)) for o in self.children if o is not c) \
                    or any(overlaps(lr, r) for key, (_, r, _) in self.legends.items() if r != own):
                self.problems.append("%s: the leader of %s of %s runs into another control or text"
                                     % (self.page, names[i], c.member))
            self.leaders.append((c.member, line))
        if legend:
            tw, lh = text_size(legend, LEGEND_FONT)
            lx = int(round(cx - tw / 2.0))
            r = (lx, top - gap - lh, lx + tw, top - gap)
            if not self.free(r, ignore=rect(c.box)):
                self.problems.append("%s: no free place for the legend of %s" % (self.page, c.member))
            self.legends[c.member] = (legend, r, LEGEND_FONT)

    def place_section(self, title, members):
        found = [c for c in self.children if c.member in members or c.name in members]
        if len(found) != len(members):
            self.problems.append("%s: section %s names a control the page lacks" % (self.page, title))
        rs = [rect(c.box) for c in found] + [self.legends[c.member][1] for c in found if c.member in self.legends]
        # value names around a control may come closer to the frame
        rs = [grow(r, 5, 4) for r in rs] + [grow(r, 2) for key, (_, r, _) in self.legends.items()
                                            if key.startswith("pos:") and key.split(":")[1] in [c.member for c in found]]
        rs += [grow(leader_rect(line), 2) for member, line in self.leaders if member in [c.member for c in found]]
        frame = union(rs)
        placed = None
        tw, th = text_size(title or "", TITLE_FONT)
        for tx in (frame[0] + 8, (frame[0] + frame[2] - tw) // 2, frame[2] - tw - 8):
            for ty in (frame[1] - th // 2, frame[1] - th + 2, frame[1] - th - 3, frame[1] - th - 7, frame[1] + 2):
                r = (tx - 3, ty, tx + tw + 3, ty + th)
                if self.free(r):
                    placed = r
                    break
            if placed or not title:
                break
        if not title:
            pass
        elif placed is None:
            self.problems.append("%s: no free place for the title %s" % (self.page, title))
        else:
            self.legends["title:" + title] = (title, placed, TITLE_FONT)
            frame = union([frame, grow(placed, 0, -th // 2)]) if placed[1] < frame[1] else frame
        self.sections.append((title, frame, found))


# ----------------------------------------------------------------------------
# drawing

def panel_base():
    img = Image.new("RGB", (W, H), PANEL)
    # a faint brushed grain, horizontal
    noise = Image.effect_noise((W, H), 6).filter(ImageFilter.BoxBlur(0)).resize((W // 8, H), Image.BILINEAR)
    noise = noise.resize((W, H), Image.BILINEAR)
    grain = Image.merge("RGB", (noise, noise, noise))
    img = Image.blend(img, Image.composite(grain, img, Image.new("L", (W, H), 10)), 1.0)
    return img


def draw_header(img, tab):
    d = ImageDraw.Draw(img)
    d.rectangle([0, 0, W, TOP - 1], fill=(14, 15, 16))
    d.line([0, TOP - 1, W, TOP - 1], fill=(60, 62, 66))
    name_font = font("DejaVuSans-Bold.ttf", 20)
    d.text((300, 5), "DULOX", font=name_font, fill=LEGEND)
    d.text((378, 11), "EDITOR", font=SMALL_FONT, fill=TITLE)
    d.text((560, 9), "ORVO MUSIC", font=SMALL_FONT, fill=(150, 146, 136))
    for i, (caption, (x, y, w, h)) in enumerate(TABS):
        tw, th = text_size(caption, SMALL_FONT)
        d.text((x + (w - tw) // 2, y + h + 1), caption, font=SMALL_FONT, fill=HIGHLIGHT if i == tab else LEGEND)
    for (x, y, w, h) in [(291, 39, 139, 17), (497, 38, 193, 20)]:
        d.rectangle([x - 2, y - 2, x + w + 1, y + h + 1], fill=DISPLAY, outline=(58, 60, 64))
    d.text((291, 24), "CATEGORY", font=SMALL_FONT, fill=LEGEND)
    d.text((497, 23), "PRESET", font=SMALL_FONT, fill=LEGEND)
    for text, (x, y, w, h) in [("save", (613, 61, 30, 11)), ("save as", (645, 61, 42, 11))]:
        tw, th = text_size(text, SMALL_FONT)
        d.text((x + (w - tw) // 2, y - 2), text, font=SMALL_FONT, fill=LEGEND)


def draw_logo(img, r):
    """The maker's logo: a ringed emblem and the name, fitted into r."""
    d = ImageDraw.Draw(img)
    x0, y0, x1, y1 = r
    h = y1 - y0
    s = min(h - 6, 30)
    ex, ey = x0 + 10, y0 + (h - s) // 2
    big = Image.new("L", (s * 4, s * 4), 0)
    bd = ImageDraw.Draw(big)
    bd.ellipse([0, 0, s * 4 - 1, s * 4 - 1], fill=255)
    bd.ellipse([s * 0.6, s * 0.6, s * 3.4, s * 3.4], fill=0)
    bd.ellipse([s * 1.45, s * 1.45, s * 2.55, s * 2.55], fill=255)
    mask = big.resize((s, s), Image.BOX)
    img.paste(Image.new("RGB", (s, s), TITLE), (ex, ey), mask)
    size = 18 if x1 - x0 > 110 else 15
    fnt = font("DejaVuSans-Bold.ttf", size)
    tw, th = text_size("ORVO", fnt)
    d.text((ex + s + 6, y0 + (h - size) // 2 - 2), "ORVO", font=fnt, fill=LEGEND)
    if x1 - x0 - (s + 12 + tw) > 40:
        d.text((ex + s + 10 + tw, y0 + (h - 11) // 2), "MUSIC", font=SMALL_FONT, fill=(170, 166, 156))


def draw_menu_field(img, c, arrows):
    d = ImageDraw.Draw(img)
    x0, y0, x1, y1 = rect(c.box)
    d.rounded_rectangle([x0 - 2, y0 - 2, x1 + 1, y1 + 1], radius=3, fill=DISPLAY, outline=(64, 66, 70))
    for a in arrows:
        ax0, ay0, ax1, ay1 = rect(a.box)
        mx = (ax0 + ax1) / 2.0
        if a.member.endswith("Up"):
            d.polygon([(mx, ay0 + 2), (ax1 - 1, ay1 - 2), (ax0 + 1, ay1 - 2)], fill=(90, 70, 30))
        else:
            d.polygon([(ax0 + 1, ay0 + 2), (ax1 - 1, ay0 + 2), (mx, ay1 - 2)], fill=(90, 70, 30))


def draw_led_bezel(img, c, frames=()):
    d = ImageDraw.Draw(img)
    x0, y0, x1, y1 = rect(c.box)
    # a lamp that sits on a section's frame gets a small plate of its own,
    # set into the frame, so it does not read as a stray lamp on the border
    if any(overlaps(grow(rect(c.box), 2), f) for f in frames):
        d.rounded_rectangle([x0 - 5, y0 - 5, x1 + 4, y1 + 4], radius=6, fill=PANEL, outline=SECTION_EDGE)
    d.ellipse([x0 - 2, y0 - 2, x1 + 1, y1 + 1], fill=(8, 8, 9), outline=(80, 82, 88))


def draw_page(page, children, params):
    layout = Layout(page, children, params)
    layout_of_page = PAGES[page]
    img = panel_base()
    draw_header(img, layout_of_page["tab"])
    d = ImageDraw.Draw(img)
    for title, frame in layout.sections:
        d.rounded_rectangle(frame, radius=6, fill=SECTION, outline=SECTION_EDGE)
    for c in layout.children:
        if c.kind == "menu":
            draw_menu_field(img, c, [a for a in layout.children if a.kind == "arrow"] if layout_of_page.get("printed_arrows") else [])
        elif c.kind == "led":
            draw_led_bezel(img, c, [f for _, f in layout.sections])
        elif c.kind == "link":
            draw_logo(img, rect(c.box))
    for _, line in layout.leaders:
        d.line(line, fill=LEADER, width=1)
    for key, (text, r, fnt) in list(layout.legends.items()):
        if key.startswith("title:"):
            d.rectangle(r, fill=PANEL)
            draw_text(d, r, text, fnt, TITLE)
        elif key.startswith("pos:"):
            draw_text(d, r, text, fnt, POSITION)
        else:
            draw_text(d, r, text, fnt, LEGEND)
    for key, (text, r, fnt) in layout.legends.items():
        behind = PANEL if key.startswith("title:") else SECTION
        colour = TITLE if key.startswith("title:") else POSITION if key.startswith("pos:") else LEGEND
        if contrast(colour, behind) < 4.5:
            layout.problems.append("%s: %s has too little contrast" % (page, text))
    return img, layout


# ----------------------------------------------------------------------------
# small pictures

def square_switch(size, lit):
    S = size * mi.SS
    img = Image.new("RGBA", (S, S), (0, 0, 0, 0))
    d = ImageDraw.Draw(img)
    m = S * 0.06
    shadow = Image.new("L", (S, S), 0)
    ImageDraw.Draw(shadow).rounded_rectangle([m, m * 1.6, S - m, S - m * 0.4], radius=S * 0.14, fill=200)
    sh = Image.new("RGBA", (S, S), (0, 0, 0, 255))
    sh.putalpha(shadow.filter(ImageFilter.GaussianBlur(S * 0.03)))
    img = Image.alpha_composite(img, sh)
    d = ImageDraw.Draw(img)
    d.rounded_rectangle([m, m, S - m, S - m * 1.4], radius=S * 0.13, fill=(18, 18, 20, 255))
    cap = mi.vertical_gradient((S, S), (92, 94, 100, 255), (44, 45, 49, 255))
    mask = Image.new("L", (S, S), 0)
    inset = S * 0.12
    ImageDraw.Draw(mask).rounded_rectangle([inset, inset, S - inset, S - inset - m * 0.6], radius=S * 0.09, fill=255)
    cap.putalpha(mask)
    img = Image.alpha_composite(img, cap)
    d = ImageDraw.Draw(img)
    d.line([inset + S * 0.05, inset + 2 * mi.SS, S - inset - S * 0.05, inset + 2 * mi.SS],
           fill=(160, 162, 168, 200), width=max(1, int(S * 0.015)))
    # the lamp window across the cap's upper part
    lx0, ly0, lx1, ly1 = S * 0.27, S * 0.25, S * 0.73, S * 0.37
    if lit:
        glow = Image.new("L", (S, S), 0)
        ImageDraw.Draw(glow).rounded_rectangle([lx0, ly0, lx1, ly1], radius=S * 0.03, fill=255)
        g = Image.new("RGBA", (S, S), HIGHLIGHT + (255,))
        g.putalpha(glow.filter(ImageFilter.GaussianBlur(S * 0.05)).point(lambda v: int(v * 0.9)))
        img = Image.alpha_composite(img, g)
        d = ImageDraw.Draw(img)
        d.rounded_rectangle([lx0, ly0, lx1, ly1], radius=S * 0.03, fill=(255, 206, 110, 255))
    else:
        d.rounded_rectangle([lx0, ly0, lx1, ly1], radius=S * 0.03, fill=(60, 44, 18, 255))
    return mi.down(img, size, size)


def arrow(up, w=13, h=12):
    S = mi.SS
    img = Image.new("RGBA", (w * S, h * S), (0, 0, 0, 0))
    d = ImageDraw.Draw(img)
    if up:
        pts = [(w * S / 2.0, 2 * S), (w * S - 1.5 * S, h * S - 2.5 * S), (1.5 * S, h * S - 2.5 * S)]
    else:
        pts = [(1.5 * S, 2.5 * S), (w * S - 1.5 * S, 2.5 * S), (w * S / 2.0, h * S - 2 * S)]
    d.polygon(pts, fill=TITLE + (255,))
    return mi.down(img, w, h)


def linked_label():
    w, h = 204, 239
    img = Image.new("RGBA", (w, h), (0, 0, 0, 0))
    d = ImageDraw.Draw(img)
    colour = HIGHLIGHT + (255,)
    # a bracket across the top and the bottom of the envelope knobs
    d.line([2, 12, 2, 4, w - 3, 4, w - 3, 12], fill=colour, width=2)
    d.line([2, h - 12, 2, h - 6, w - 3, h - 6, w - 3, h - 12], fill=colour, width=2)
    for text, y in (("LINKED", 4), ("DECAY = RELEASE", h - 6)):
        tw, th = text_size(text, SMALL_FONT)
        x = (w - tw) // 2
        d.rectangle([x - 4, y - th // 2, x + tw + 3, y + th // 2], fill=(12, 12, 13, 255))
        d.text((x, y - th // 2 - text_offset(SMALL_FONT)), text, font=SMALL_FONT, fill=colour)
    return img


SMALL_PICTURES = [
    ("PanelMain_switchsquarebigOff.png", lambda: square_switch(62, False)),
    ("PanelMain_switchsquarebigOn.png", lambda: square_switch(62, True)),
    ("PanelUnderTheWood_pushbutton_square_off.png", lambda: square_switch(43, False)),
    ("PanelUnderTheWood_pushbutton_square_on.png", lambda: square_switch(43, True)),
    ("PanelUnderTheWood_arrow_up.png", lambda: arrow(True)),
    ("PanelUnderTheWood_arrow_down.png", lambda: arrow(False)),
    ("PanelExtended_switchsquaresmallOff.png", lambda: square_switch(44, False)),
    ("PanelExtended_switchsquaresmallOn.png", lambda: square_switch(44, True)),
    ("PanelExtended_arrow_up.png", lambda: arrow(True)),
    ("PanelExtended_arrow_down.png", lambda: arrow(False)),
    ("PanelExtended_linked_black_label.png", linked_label),
]


def main(argv):
    params = parameter_table()
    write = "--check" not in argv
    problems = []
    for page, layout_of_page in PAGES.items():
        img, layout = draw_page(page, children_of(page), params)
        problems += layout.problems
        if write:
            img.save(os.path.join(OUT_DIR, layout_of_page["file"]), optimize=True)
            print("wrote", layout_of_page["file"], file=sys.stderr)
    if write:
        for name, make in SMALL_PICTURES:
            make().save(os.path.join(OUT_DIR, name), optimize=True)
            print("wrote", name, file=sys.stderr)
    for p in problems:
        print("PROBLEM:", p)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
