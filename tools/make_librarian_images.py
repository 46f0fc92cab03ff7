#!/usr/bin/python3
"""Draws the library page's artwork into ../resources/.

The page background carries the captions of the page's image buttons (the
buttons have no text of their own): the captions of the seven switches sit
inside the switches, whose pictures are frames with a see-through middle.
The bounds below are the page's own (the picture is the whole 880x620
window; the page shows its rows 76 to 619).

Needs only Pillow (Debian: python3-pil).  Run from anywhere:

    tools/make_librarian_images.py
"""

import os
import random
import sys

from PIL import Image, ImageDraw, ImageFont

HERE = os.path.dirname(os.path.abspath(__file__))
OUT_DIR = os.path.normpath(os.path.join(HERE, "..", "resources"))
FONT = os.path.join(OUT_DIR, "Futura.ttf")

SS = 4
TOP = 76  # the page starts this far down the picture

PANEL = (36, 36, 38)
HEADER = (22, 22, 24)
WELL = (14, 14, 15)
FRAME = (86, 84, 80)
LEGEND = (232, 228, 216)
AMBER = (255, 182, 50)
TITLE = (200, 150, 50)

# Page controls: (caption lines, x, y, w, h).
SWITCHES = [
    (("IMPORT", "BANK"), 33, 28, 62, 32),
    (("EXPORT", "BANK"), 116, 28, 62, 32),
    (("NEW", "FOLDER"), 199, 28, 62, 32),
    (("EDIT", "CATEGORIES"), 283, 28, 62, 32),
    (("SHARE", "PRESETS"), 366, 28, 62, 32),
    (("GET",), 632, 28, 62, 32),
    (("SEND",), 704, 28, 62, 32),
]
AUTO_SEND = (815, 37, 15, 15)
SEARCH = (441, 35, 151, 19)
CLEAR_SEARCH = (596, 39, 11, 11)
FOLDER_PANEL = (23, 88, 264, 446)
PRESET_TABLE = (290, 89, 320, 444)
BANK_TABLE = (621, 89, 241, 444)
CATEGORY_HEADER = (294, 76, 146, 12)
PRESET_HEADER = (443, 77, 149, 12)
BANK_ID_COLUMN = 58


def font(size):
    return ImageFont.truetype(FONT, size)


def text_width(f, text):
    box = f.getbbox(text)
    return box[2] - box[0]


def fitting_font(text, width, largest=12, smallest=11):
    for size in range(largest, smallest - 1, -1):
        if text_width(font(size), text) <= width:
            return font(size), 1.0
    f = font(smallest)
    return f, width / float(text_width(f, text))


def draw_text(img, xy, text, f, colour, squeeze=1.0, anchor="la"):
    """Draws text; squeeze < 1 narrows it to fit, keeping its height."""
    if squeeze >= 1.0:
        ImageDraw.Draw(img).text(xy, text, font=f, fill=colour, anchor=anchor)
        return
    w = text_width(f, text) + 4
    h = f.size + 8
    layer = Image.new("RGBA", (w, h), (0, 0, 0, 0))
    ImageDraw.Draw(layer).text((2, 4), text, font=f, fill=colour + (255,), anchor="la")
    layer = layer.resize((max(1, int(w * squeeze)), h), Image.LANCZOS)
    x, y = xy
    if anchor[0] == "m":
        x -= layer.width // 2
    img.alpha_composite(layer, (int(x), int(y) - 4))


def page_rect(x, y, w, h):
    return [x, y + TOP, x + w - 1, y + TOP + h - 1]


def make_background():
    rnd = random.Random(7)
    img = Image.new("RGBA", (880, 620), PANEL + (255,))
    px = img.load()
    # a fine horizontal grain, as on a brushed panel
    for y in range(620):
        row = rnd.uniform(-2.0, 2.0)
        for x in range(0, 880):
            r, g, b, a = px[x, y]
            n = int(row + rnd.uniform(-1.5, 1.5))
            px[x, y] = (r + n, g + n, b + n, 255)
    d = ImageDraw.Draw(img)

    # the editor's header (not part of the page; the page shows what is below)
    d.rectangle([0, 0, 879, TOP - 1], fill=HEADER)
    d.line([0, TOP - 1, 879, TOP - 1], fill=FRAME)
    draw_text(img, (24, 26), "DULOX EDITOR", font(20), LEGEND)

    # the two groups of switches, each framed and titled
    for title, x0, x1 in (("PRESETS LIBRARY", 25, 436), ("HARDWARE PRESETS", 622, 862)):
        d.rounded_rectangle(page_rect(x0, 4, x1 - x0, 66), radius=5, outline=FRAME, width=1)
        f = font(13)
        w = text_width(f, title)
        d.rectangle([x0 + 8, 4 + TOP - 2, x0 + 16 + w, 4 + TOP + 2], fill=PANEL)
        draw_text(img, (x0 + 12, 8 + TOP), title, f, TITLE)

    # switch captions, inside the switches' see-through middle
    for lines, x, y, w, h in SWITCHES:
        d.rounded_rectangle(page_rect(x + 2, y + 2, w - 4, h - 4), radius=4, fill=WELL)
        line_h = 12
        top = y + TOP + (h - line_h * len(lines)) // 2
        for i, line in enumerate(lines):
            f, squeeze = fitting_font(line, w - 8, 12, 11)
            draw_text(img, (x + w / 2.0, top + i * line_h), line, f, LEGEND, squeeze, anchor="ma")

    # AUTO SEND: a check box, its caption below it
    x, y, w, h = AUTO_SEND
    d.rectangle(page_rect(x, y, w, h), fill=WELL, outline=LEGEND)
    draw_text(img, (x + w / 2.0, y + h + 3 + TOP), "AUTO SEND", font(11), LEGEND, anchor="ma")

    # the search field, its caption above it
    x, y, w, h = SEARCH
    d.rounded_rectangle(page_rect(x - 4, y - 2, w + 8 + 20, h + 4), radius=4, fill=WELL, outline=FRAME)
    draw_text(img, (x - 2, y - 16 + TOP), "SEARCH PRESETS", font(12), LEGEND)

    # the dark wells of the folder tree and the two tables, with their titles
    for x, y, w, h in (FOLDER_PANEL, PRESET_TABLE, BANK_TABLE):
        d.rounded_rectangle(page_rect(x - 2, y - 1, w + 4, h + 2), radius=4, fill=WELL, outline=FRAME)
    x, y, w, h = FOLDER_PANEL
    draw_text(img, (x + 2, y - 14 + TOP), "PRESET FOLDERS", font(12), LEGEND)
    x, y, w, h = CATEGORY_HEADER
    draw_text(img, (x + 2, y + TOP), "CATEGORY", font(12), LEGEND)
    x, y, w, h = PRESET_HEADER
    draw_text(img, (x + 2, y - 1 + TOP), "PRESET", font(12), LEGEND)
    x, y, w, h = BANK_TABLE
    draw_text(img, (x + BANK_ID_COLUMN / 2.0, y - 13 + TOP), "NUMBER", font(12), LEGEND, anchor="ma")
    draw_text(img, (x + BANK_ID_COLUMN + 6, y - 13 + TOP), "PRESET", font(12), LEGEND)
    # a hairline between the bank table's two columns
    d.line([x + BANK_ID_COLUMN - 4, y + TOP + 4, x + BANK_ID_COLUMN - 4, y + h + TOP - 5], fill=(40, 40, 42))
    return img


def supersampled(w, h, draw_fn):
    big = Image.new("RGBA", (w * SS, h * SS), (0, 0, 0, 0))
    draw_fn(ImageDraw.Draw(big), SS)
    return big.resize((w, h), Image.LANCZOS)


def make_switch(lit):
    def draw(d, s):
        w, h = 62 * s, 32 * s
        if lit:
            d.rounded_rectangle([0, 0, w - 1, h - 1], radius=6 * s, outline=AMBER + (120,), width=3 * s)
            d.rounded_rectangle([2 * s, 2 * s, w - 2 * s - 1, h - 2 * s - 1], radius=4 * s, fill=AMBER + (70,),
                                outline=AMBER + (255,), width=int(1.5 * s))
        else:
            d.rounded_rectangle([0, 0, w - 1, h - 1], radius=6 * s, outline=(8, 8, 9, 255), width=s)
            d.rounded_rectangle([s, s, w - s - 1, h - s - 1], radius=5 * s, outline=(120, 117, 110, 255),
                                width=int(1.2 * s))
    return supersampled(62, 32, draw)


def make_cross():
    def draw(d, s):
        for a, b in (((2, 2), (9, 9)), ((9, 2), (2, 9))):
            d.line([a[0] * s, a[1] * s, b[0] * s, b[1] * s], fill=AMBER + (255,), width=int(2.2 * s))
    return supersampled(11, 11, draw)


def make_arrow(up):
    def draw(d, s):
        if up:
            pts = [(1 * s, 7 * s), (9 * s, 7 * s), (5 * s, 1 * s)]
        else:
            pts = [(1 * s, 1 * s), (9 * s, 1 * s), (5 * s, 7 * s)]
        d.polygon(pts, fill=(245, 245, 245, 255))
    return supersampled(10, 8, draw)


IMAGES = [
    ("PanelLibrarian_preset_manager_page_backmin.png", (880, 620), make_background),
    ("PanelLibrarian_switchrectangleOff.png", (62, 32), lambda: make_switch(False)),
    ("PanelLibrarian_switchrectangleOn.png", (62, 32), lambda: make_switch(True)),
    ("PanelLibrarian_x.png", (11, 11), make_cross),
    ("PanelLibrarian_arrowdownOff.png", (10, 8), lambda: make_arrow(False)),
    ("PanelLibrarian_arrowupOff.png", (10, 8), lambda: make_arrow(True)),
]


def main():
    for name, size, make in IMAGES:
        img = make()
        if img.size != size:
            raise RuntimeError("%s came out %dx%d" % (name, img.size[0], img.size[1]))
        img.save(os.path.join(OUT_DIR, name), optimize=True)
        print("wrote", name, os.path.getsize(os.path.join(OUT_DIR, name)), "bytes", file=sys.stderr)
    return 0


if __name__ == "__main__":
    sys.exit(main())
