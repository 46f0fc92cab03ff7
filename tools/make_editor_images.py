#!/usr/bin/python3
"""Draws the editor window's own artwork into ../resources/editor/: the header
strip (inside an 880x620 background of which only the top 76 rows are shown),
the page tabs, the header arrows, the setup page's background with the
captions of all its controls, the setup page's button plates and the arrows
of its small combo-box widget.

Captions are laid out from the same tables the code uses: the control bounds
below mirror the editor and the setup page, and the global settings' legends
come from resources/PREFERENCES.csv (row order = row position on the page).

Needs only Pillow (Debian: python3-pil).  Run from anywhere:

    tools/make_editor_images.py
"""

import csv
import io
import os

from PIL import Image, ImageDraw, ImageFont

ROOT = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
OUT_DIR = os.path.join(ROOT, "resources", "editor")

FONT_DIR = "/usr/share/fonts/truetype/dejavu"
SANS = os.path.join(FONT_DIR, "DejaVuSans.ttf")
SANS_BOLD = os.path.join(FONT_DIR, "DejaVuSans-Bold.ttf")
CONDENSED = os.path.join(FONT_DIR, "DejaVuSansCondensed.ttf")
CONDENSED_BOLD = os.path.join(FONT_DIR, "DejaVuSansCondensed-Bold.ttf")

PANEL = (28, 27, 26)
PANEL_DARK = (16, 16, 15)
PANEL_SECTION = (38, 37, 35)
FRAME = (84, 80, 72)
LEGEND = (236, 230, 214)      # off-white: 13:1 on the panel
TITLE = (255, 182, 50)        # highlight amber
AMBER = (200, 150, 50)
DISPLAY = (6, 6, 6)

SS = 4  # supersampling for the small pictures


def font(path, size):
    return ImageFont.truetype(path, size)


def text_centre(draw, box, text, fnt, fill):
    x, y, w, h = box
    l, t, r, b = draw.textbbox((0, 0), text, font=fnt)
    draw.text((x + (w - (r - l)) / 2 - l, y + (h - (b - t)) / 2 - t), text, font=fnt, fill=fill)


def text_right(draw, right, centre_y, text, fnt, fill):
    l, t, r, b = draw.textbbox((0, 0), text, font=fnt)
    draw.text((right - (r - l) - l, centre_y - (b - t) / 2 - t), text, font=fnt, fill=fill)


def brushed(w, h, base, seed):
    """A calm, slightly brushed panel."""
    img = Image.new("RGB", (w, h), base)
    px = img.load()
    state = seed
    for y in range(h):
        state = (state * 1103515245 + 12345) & 0x7FFFFFFF
        d = (state >> 16) % 5 - 2
        for x in range(w):
            r, g, b = base
            px[x, y] = (r + d, g + d, b + d)
    return img


def section(draw, box, title, fnt):
    x, y, w, h = box
    draw.rounded_rectangle((x, y, x + w, y + h), radius=6, fill=PANEL_SECTION, outline=FRAME, width=1)
    if title:
        l, t, r, b = draw.textbbox((0, 0), title, font=fnt)
        draw.rectangle((x + 10, y - 7, x + 18 + (r - l), y + 7), fill=PANEL)
        draw.text((x + 14 - l, y - (b - t) / 2 - t), title, font=fnt, fill=TITLE)


# ----------------------------------------------------------------------------
# header

TABS = [  # (caption, bounds) as the editor places the tab buttons
    ("MAIN", (32, 32, 62, 32)),
    ("UNDER THE WOOD", (115, 31, 62, 32)),
    ("EXTENDED", (198, 31, 62, 32)),
    ("LIBRARY", (704, 31, 62, 32)),
    ("SETUP", (792, 31, 62, 32)),
]
CATEGORY_BOX = (291, 39, 139, 17)
PRESET_BOX = (497, 38, 193, 20)
SAVE_BUTTON = (613, 61, 30, 11)
SAVE_AS_BUTTON = (645, 61, 42, 11)


def make_header_background():
    img = brushed(880, 620, PANEL, 7)
    d = ImageDraw.Draw(img)
    d.rectangle((0, 74, 879, 75), fill=PANEL_DARK)
    d.line((0, 73, 879, 73), fill=FRAME)

    caption = font(CONDENSED_BOLD, 11)
    for text, (x, y, w, h) in TABS:
        words = text.split(" ")
        if len(words) > 2:  # two lines above the tab
            text_centre(d, (x - 10, 3, w + 20, 13), " ".join(words[:-1]), caption, LEGEND)
            text_centre(d, (x - 10, 16, w + 20, 13), words[-1], caption, LEGEND)
        else:
            text_centre(d, (x - 10, 16, w + 20, 13), text, caption, LEGEND)

    # product name, centred above the two selector fields
    name = font(SANS_BOLD, 14)
    small = font(CONDENSED_BOLD, 11)
    l, t, r, b = d.textbbox((0, 0), "DULOX", font=name)
    l2, t2, r2, b2 = d.textbbox((0, 0), "EDITOR", font=small)
    total = (r - l) + 6 + (r2 - l2)
    x0 = 490 - total / 2
    d.text((x0 - l, 4 - t), "DULOX", font=name, fill=TITLE)
    d.text((x0 + (r - l) + 6 - l2, 6 - t2), "EDITOR", font=small, fill=LEGEND)

    # display boxes behind the category field (and its arrows) and the preset field
    x, y, w, h = CATEGORY_BOX
    d.rounded_rectangle((x - 4, y - 4, x + w + 50, y + h + 4), radius=4, fill=DISPLAY, outline=FRAME)
    text_centre(d, (x, 23, w, 12), "CATEGORY", font(CONDENSED_BOLD, 11), LEGEND)
    x, y, w, h = PRESET_BOX
    d.rounded_rectangle((x - 4, y - 3, x + w + 4, y + h + 1), radius=4, fill=DISPLAY, outline=FRAME)
    text_centre(d, (x, 23, 150, 12), "PRESET", font(CONDENSED_BOLD, 11), LEGEND)

    # captions of the two invisible save buttons
    btn = font(CONDENSED, 11)
    for text, (x, y, w, h) in (("SAVE", SAVE_BUTTON), ("SAVE AS", SAVE_AS_BUTTON)):
        text_centre(d, (x, y, w, h), text, btn, TITLE)

    return img


def make_tab(on):
    w, h = 62 * SS, 32 * SS
    img = Image.new("RGBA", (w, h), (0, 0, 0, 0))
    d = ImageDraw.Draw(img)
    d.rounded_rectangle((0, 0, w - 1, h - 1), radius=6 * SS, fill=(12, 12, 11, 255))
    face = (58, 56, 52, 255) if not on else (72, 66, 54, 255)
    d.rounded_rectangle((2 * SS, 2 * SS, w - 2 * SS, h - 2 * SS), radius=5 * SS, fill=face,
                        outline=(100, 96, 88, 255), width=SS)
    # lamp strip
    lamp = (255, 182, 50, 255) if on else (70, 52, 22, 255)
    d.rounded_rectangle((18 * SS, 12 * SS, 44 * SS, 18 * SS), radius=3 * SS, fill=lamp)
    if on:
        d.rounded_rectangle((20 * SS, 13 * SS, 42 * SS, 15 * SS), radius=SS, fill=(255, 230, 170, 255))
    return img.resize((62, 32), Image.LANCZOS)


def make_arrow(up, w, h, colour):
    img = Image.new("RGBA", (w * SS, h * SS), (0, 0, 0, 0))
    d = ImageDraw.Draw(img)
    cx = w * SS / 2
    top, bottom = h * SS * 0.28, h * SS * 0.72
    half = w * SS * 0.38
    pts = [(cx, top), (cx + half, bottom), (cx - half, bottom)] if up else \
          [(cx - half, top), (cx + half, top), (cx, bottom)]
    d.polygon(pts, fill=colour)
    return img.resize((w, h), Image.LANCZOS)


# ----------------------------------------------------------------------------
# setup page (page coordinates; the picture is drawn 76 rows higher)

ROW_Y = [36, 62, 88, 114, 140, 167, 193, 219, 245, 271, 297, 323, 349, 375, 401, 427, 453]

GLOBAL_LEGENDS = {
    "RELEASE_MODE": "Release Mode",
    "KB_PRIORITY": "Keyboard Priority",
    "PolyVoiceMax": "Poly Voice Max",
    "PolyVoiceNumber": "Poly Voice Number",
    "KNOB_MODE": "Knob Mode",
    "LOAD_PRESET_VOL": "Load Preset Volume",
    "LOAD_PRESET_MWHL": "Load Preset Mod Wh.",
    "MIDI_CH_IN": "MIDI In Channel",
    "MIDI_CH_OUT": "MIDI Out Channel",
    "SYSEX_ID": "SysEx ID",
    "TRIPLETS_ENABLE": "Triplets",
    "Program_Change_Send": "Prog. Change Send",
    "Program_Change_Receive": "Prog. Change Rec.",
    "14BIT_OUTPUT": "14 Bit CC Output",
    "Echo_DIN_USB": "Echo DIN / USB",
    "MIDI_IN_TRANSPOSE": "MIDI In Transpose",
    "MIDI_CC_Filter": "MIDI CC Filter",
}

EDITOR_OPTIONS = [  # (caption, combo y) of the editor's own options
    ("MIDI Input", 36), ("MIDI Output", 62), ("Knob Behavior", 88),
    ("Echo Host MIDI", 114), ("Port Warnings", 140),
]

BUTTONS = [  # (file stem, caption, bounds)
    ("buttonnotecalibrationstart", "NOTE CALIBRATION START", (563, 211, 279, 27)),
    ("buttonnotecalibrationstop", "NOTE CALIBRATION STOP", (563, 248, 279, 27)),
    ("buttonpitchcvcalibration1v", "PITCH CV CALIBRATION 1 V", (563, 285, 279, 27)),
    ("buttonpitchcvcalibration4v", "PITCH CV CALIBRATION 4 V", (563, 322, 279, 27)),
    ("buttonrestoredefaultcvcalibration", "RESTORE DEFAULT CV CALIBRATION", (563, 359, 279, 27)),
    ("buttonrestoredefaultcvmapping", "RESTORE DEFAULT CV MAPPING", (563, 122, 279, 27)),
    ("buttonrestoredefaultglobalsettings", "RESTORE DEFAULT GLOBAL SETTINGS", (281, 473, 249, 27)),
]

# how each button picture file spells its Off/On suffix
BUTTON_SUFFIX = {
    "buttonpitchcvcalibration1v": ("off", "on"),
    "buttonpitchcvcalibration4v": ("off", "on"),
}


def read_global_names():
    with open(os.path.join(ROOT, "resources", "PREFERENCES.csv"), encoding="utf-8-sig") as f:
        text = f.read().replace('""', '"')
    rows = []
    for line in text.splitlines()[1:]:
        fields = line.split(";")
        if len(fields) > 1:
            rows.append(fields[1].strip('"'))
    return rows


def make_setup_background():
    img = brushed(880, 620, PANEL, 11)
    d = ImageDraw.Draw(img)
    Y = 76  # page y -> picture y

    title = font(CONDENSED_BOLD, 13)
    legend = font(CONDENSED, 12)
    row_legend = font(CONDENSED, 11)

    section(d, (8, 14 + Y, 262, 150), "EDITOR", title)
    for text, y in EDITOR_OPTIONS:
        text_right(d, 122, y + 8.5 + Y, text, legend, LEGEND)
        d.rounded_rectangle((126, y - 2 + Y, 265, y + 18 + Y), radius=3, fill=DISPLAY)

    # down to below the restore button, which sits under the last row
    section(d, (276, 14 + Y, 258, 494), "DULOX GLOBAL SETTINGS", title)
    for i, name in enumerate(read_global_names()[:len(ROW_Y)]):
        y = ROW_Y[i]
        text_right(d, 385, y + 8.5 + Y, GLOBAL_LEGENDS.get(name, name), row_legend, LEGEND)
        d.rounded_rectangle((388, y - 2 + Y, 527, y + 18 + Y), radius=3, fill=DISPLAY)

    section(d, (548, 14 + Y, 318, 144), "CV MAPPING", title)
    for i, y in enumerate((36, 62, 88)):
        text_right(d, 650, y + 8.5 + Y, "CV Input %d" % (i + 1), legend, LEGEND)
        d.rounded_rectangle((653, y - 2 + Y, 857, y + 18 + Y), radius=3, fill=DISPLAY)

    section(d, (548, 190 + Y, 318, 208), "CALIBRATION", title)
    section(d, (548, 424 + Y, 318, 68), "VERSIONS", title)

    button_font = font(CONDENSED_BOLD, 12)
    for stem, caption, (x, y, w, h) in BUTTONS:
        text_centre(d, (x, y + Y, w, h), caption, button_font, LEGEND)

    # the maker's logo lies under the link
    x, y, w, h = 736, 504, 120, 32
    text_centre(d, (x, y + Y, w, h), "ORVO MUSIC", font(SANS_BOLD, 14), TITLE)
    return img


def make_button_plate(w, h, on):
    """Translucent plate: the caption printed on the page shows through it."""
    img = Image.new("RGBA", (w * SS, h * SS), (0, 0, 0, 0))
    d = ImageDraw.Draw(img)
    if on:
        d.rounded_rectangle((0, 0, w * SS - 1, h * SS - 1), radius=5 * SS, fill=(255, 182, 50, 70),
                            outline=(255, 182, 50, 255), width=2 * SS)
    else:
        d.rounded_rectangle((0, 0, w * SS - 1, h * SS - 1), radius=5 * SS, fill=(255, 255, 255, 14),
                            outline=(150, 142, 126, 255), width=SS)
    return img.resize((w, h), Image.LANCZOS)


def save(img, name):
    os.makedirs(OUT_DIR, exist_ok=True)
    path = os.path.join(OUT_DIR, name)
    out = io.BytesIO()
    img.save(out, "PNG", optimize=True)
    with open(path, "wb") as f:
        f.write(out.getvalue())
    print("%-70s %4dx%-4d %7d bytes" % (os.path.relpath(path, ROOT), img.size[0], img.size[1], len(out.getvalue())))


def main():
    save(make_header_background(), "extended_page_backmin.png")
    save(make_tab(False), "pushbutton_rectangle_off.png")
    save(make_tab(True), "pushbutton_rectangle_on.png")
    save(make_arrow(True, 16, 20, (255, 182, 50, 255)), "arrowupOn12px.png")
    save(make_arrow(False, 16, 20, (255, 182, 50, 255)), "arrowdownOn12px.png")

    save(make_setup_background(), "resource_PanelPreferences_setup_page_backmin.png")
    for stem, caption, (x, y, w, h) in BUTTONS:
        off, on = BUTTON_SUFFIX.get(stem, ("Off", "On"))
        save(make_button_plate(w, h, False), "resource_PanelPreferences_%s%s.png" % (stem, off))
        save(make_button_plate(w, h, True), "resource_PanelPreferences_%s%s.png" % (stem, on))

    for direction, up in (("up", True), ("down", False)):
        save(make_arrow(up, 10, 8, (200, 150, 50, 255)), "resource_PreferencesComboboxe_arrow%sOff.png" % direction)
        save(make_arrow(up, 10, 8, (255, 210, 120, 255)), "resource_PreferencesComboboxe_arrow%sOn.png" % direction)


if __name__ == "__main__":
    main()
