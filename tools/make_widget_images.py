#!/usr/bin/python3
"""Draws the preset selector's arrow buttons into ../resources/.

Four 16 x 14 images: an unlit ("Off") and a lit ("On") triangle pointing up
and down. Off is a faint grey triangle, On a filled amber triangle with a
soft glow around it. Drawn at SS times the size and box-filtered down, with
the helpers of make_images.py.

    tools/make_widget_images.py            # writes the images, prints a size table
    tools/make_widget_images.py --check    # only prints the table
"""

import os
import sys

from PIL import Image, ImageDraw, ImageFilter

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import make_images as mi  # noqa: E402

SS = mi.SS
W, H = 16, 14
AMBER_LIT = (255, 183, 0)


def triangle(pointing_up):
    # Apex and base inside the 16 x 14 frame, leaving room for the glow.
    if pointing_up:
        pts = [(8.0, 2.5), (13.0, 11.0), (3.0, 11.0)]
    else:
        pts = [(8.0, 11.5), (13.0, 3.0), (3.0, 3.0)]
    return [(x * SS, y * SS) for (x, y) in pts]


def make_arrow(pointing_up, lit):
    size = (W * SS, H * SS)
    pts = triangle(pointing_up)
    mask = Image.new("L", size, 0)
    ImageDraw.Draw(mask).polygon(pts, fill=255)

    img = Image.new("RGBA", size, (0, 0, 0, 0))
    if lit:
        # a soft amber rim around a filled triangle, lighter towards the apex
        glow = mask.filter(ImageFilter.GaussianBlur(SS * 1.1)).point(lambda v: int(min(255, v * 1.6) * 0.75))
        rim = Image.new("RGBA", size, AMBER_LIT + (0,))
        rim.putalpha(glow)
        img = Image.alpha_composite(img, rim)
        fill = mi.vertical_gradient(size, (255, 214, 96, 255), AMBER_LIT + (255,))
        if not pointing_up:
            fill = fill.transpose(Image.FLIP_TOP_BOTTOM)
        fill.putalpha(mask)
        img = Image.alpha_composite(img, fill)
    else:
        # a faint outline with a barely tinted inside: the button is drawn at
        # half opacity, so it has to read as "there, but off"
        outline = Image.new("RGBA", size, (0, 0, 0, 0))
        d = ImageDraw.Draw(outline)
        d.polygon(pts, fill=(150, 146, 138, 120), outline=(206, 200, 188, 255))
        d.line(pts + [pts[0]], fill=(206, 200, 188, 255), width=int(SS * 0.9))
        img = Image.alpha_composite(img, outline)
    return mi.down(img, W, H)


IMAGES = [
    ("arrow_upOff.png", (W, H), lambda: make_arrow(True, False)),
    ("arrow_upOn.png", (W, H), lambda: make_arrow(True, True)),
    ("arrow_downOff.png", (W, H), lambda: make_arrow(False, False)),
    ("arrow_downOn.png", (W, H), lambda: make_arrow(False, True)),
]


def main(argv):
    if "--check" not in argv:
        for name, (w, h), make in IMAGES:
            img = make()
            if img.size != (w, h):
                raise RuntimeError("%s came out %dx%d, expected %dx%d" % (name, img.size[0], img.size[1], w, h))
            img.save(os.path.join(mi.OUT_DIR, name), optimize=True)
            print("wrote", name, file=sys.stderr)
    ok = True
    for name, (w, h), _ in IMAGES:
        path = os.path.join(mi.OUT_DIR, name)
        good = os.path.exists(path)
        if good:
            with Image.open(path) as im:
                good = im.size == (w, h) and im.mode == "RGBA"
        print("%-22s %6s  %s" % (name, "%dx%d" % (w, h), "ok" if good else "WRONG OR MISSING"))
        ok = ok and good
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
