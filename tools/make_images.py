#!/usr/bin/python3
"""Draws the editor's bitmap controls into ../resources/.

Knob and switch images are vertical filmstrips: one frame per position,
frame height = image height / frame count.  Everything is drawn at SS times
the final size and box-filtered down, so edges come out anti-aliased.

The filmstrips are stored as palette images (8 bits per pixel, one palette
with alpha for the whole strip, error-diffused), a tenth of their RGBA size;
the other images stay RGBA.

Needs only Pillow (Debian: python3-pil).  Run from anywhere:

    tools/make_images.py            # writes every image, prints a size table
    tools/make_images.py --check    # only prints the table for what is there
    tools/make_images.py --palette  # only turns RGBA filmstrips into palette ones

Angles are in degrees, 0 = pointing straight up, positive = clockwise.
"""

import math
import os
import random
import sys

from PIL import Image, ImageChops, ImageDraw, ImageFilter, features

SS = 4  # supersampling factor

OUT_DIR = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "resources"))

# One light for every image: from the upper left, fairly high.
_lx, _ly, _lz = -0.45, -0.75, 0.95
_ln = math.sqrt(_lx * _lx + _ly * _ly + _lz * _lz)
LIGHT = (_lx / _ln, _ly / _ln, _lz / _ln)
_hx, _hy, _hz = LIGHT[0], LIGHT[1], LIGHT[2] + 1.0  # half vector, viewer on +z
_hn = math.sqrt(_hx * _hx + _hy * _hy + _hz * _hz)
HALF = (_hx / _hn, _hy / _hn, _hz / _hn)
_l2 = math.hypot(LIGHT[0], LIGHT[1])
LIGHT_2D = (LIGHT[0] / _l2, LIGHT[1] / _l2)  # direction towards the light, in the image plane

CREAM = (244, 234, 206)
AMBER = (255, 152, 28)
TICK = (226, 220, 204)

KNOB_SWEEP = 135.0  # continuous knobs turn from -135 to +135 degrees
KNOB_FRAMES = 128


# ----------------------------------------------------------------------------
# small maths helpers

def clamp01(v):
    return 0.0 if v < 0.0 else 1.0 if v > 1.0 else v


def smoothstep(e0, e1, x):
    t = clamp01((x - e0) / (e1 - e0))
    return t * t * (3.0 - 2.0 * t)


def polar(cx, cy, r, deg):
    a = math.radians(deg)
    return cx + r * math.sin(a), cy - r * math.cos(a)


def to8(rgb):
    return tuple(int(clamp01(c) * 255.0 + 0.5) for c in rgb)


def shade(base, n, amb, dif, specular, shin, specular2=0.0, shin2=1.0):
    """Blinn-Phong with a fixed light; base is an (r, g, b) tuple in 0..1, n a unit normal."""
    ndl = n[0] * LIGHT[0] + n[1] * LIGHT[1] + n[2] * LIGHT[2]
    if ndl < 0.0:
        ndl = 0.0
    ndh = n[0] * HALF[0] + n[1] * HALF[1] + n[2] * HALF[2]
    if ndh < 0.0:
        ndh = 0.0
    k = amb + dif * ndl
    s = specular * ndh ** shin + specular2 * ndh ** shin2
    return (base[0] * k + s, base[1] * k + s, base[2] * k + s)


def radial_normal(ux, uy, slope):
    """Normal of a surface of revolution whose height falls outwards at angle `slope` (radians)."""
    s = math.sin(slope)
    return (ux * s, uy * s, math.cos(slope))


def brushed_noise(length, seed, amount):
    """1-D noise in -amount..amount, lightly smoothed: concentric brushing marks indexed by radius."""
    rnd = random.Random(seed)
    raw = [rnd.uniform(-1.0, 1.0) for _ in range(length + 2)]
    return [amount * (raw[i] * 0.5 + raw[i + 1] * 0.3 + raw[i + 2] * 0.2) for i in range(length)]


def conical_sheen(ux, uy, power):
    """Anisotropic highlight of concentric brushing: two bright wedges along the light axis."""
    c = abs(ux * LIGHT_2D[0] + uy * LIGHT_2D[1])
    return c ** power


def down(img, w, h):
    return img.resize((w, h), Image.BOX)


def drop_shadow(mask, blur, dx, dy, opacity):
    """Black RGBA shadow from an L mask, blurred and moved by (dx, dy)."""
    a = mask.filter(ImageFilter.GaussianBlur(blur))
    a = ImageChops.offset(a, int(round(dx)), int(round(dy)))
    a = a.point(lambda v: int(v * opacity))
    sh = Image.new("RGBA", mask.size, (0, 0, 0, 0))
    sh.putalpha(a)
    return sh


def capsule(draw, p0, p1, width, fill):
    """A line with round ends."""
    draw.line([p0, p1], fill=fill, width=int(round(width)))
    r = width / 2.0
    for (x, y) in (p0, p1):
        draw.ellipse([x - r, y - r, x + r, y + r], fill=fill)


def draw_ticks(draw, cx, cy, angles, r_in, r_out, r_out_major, major, width, colour):
    for i, a in enumerate(angles):
        ro = r_out_major if i in major else r_out
        draw.line([polar(cx, cy, r_in, a), polar(cx, cy, ro, a)], fill=colour, width=int(round(width)))


def paint(size, fn):
    """RGBA image whose every pixel is fn(x, y) at the pixel's centre; fn returns an RGBA tuple."""
    w, h = size
    img = Image.new("RGBA", size)
    img.putdata([fn(x + 0.5, y + 0.5) for y in range(h) for x in range(w)])
    return img


def knob_angles(n, sweep):
    if n == 1:
        return [0.0]
    return [-sweep + 2.0 * sweep * i / (n - 1) for i in range(n)]


# ----------------------------------------------------------------------------
# continuous knobs

def knob_a_body(size, cx, cy, R):
    """Black anodised knob: dished top, bright silver chamfer ring, rounded black skirt."""
    noise = brushed_noise(int(R) + 4, 11, 0.022)
    black = (0.055, 0.056, 0.062)
    silver = (0.74, 0.75, 0.77)
    clear = (0, 0, 0, 0)

    def px(x, y):
        dx, dy = x - cx, y - cy
        d = math.hypot(dx, dy)
        r = d / R
        if r > 1.0:
            return clear
        if d > 1e-6:
            ux, uy = dx / d, dy / d
        else:
            ux, uy = 0.0, 0.0
        if r < 0.74:  # top face, very slightly dished, brushed
            n = radial_normal(ux, uy, -0.10 * r / 0.74)
            c = shade(black, n, 0.55, 0.5, 0.05, 12)
            s = 0.10 * conical_sheen(ux, uy, 6) + 0.025 * conical_sheen(uy, -ux, 2)
            g = noise[int(d)]
            c = (c[0] + s + g, c[1] + s + g, c[2] + s * 1.05 + g)
            # faint darkening towards the silver ring, as if the face sat a little deeper
            e = 1.0 - 0.35 * smoothstep(0.66, 0.74, r)
            c = (c[0] * e, c[1] * e, c[2] * e)
        elif r < 0.775:  # polished chamfer
            n = radial_normal(ux, uy, 0.85)
            c = shade(silver, n, 0.30, 0.85, 0.55, 24)
            s = 0.18 * conical_sheen(ux, uy, 4)
            c = (c[0] + s, c[1] + s, c[2] + s)
        elif r < 0.815:  # flat silver land
            n = radial_normal(ux, uy, 0.12)
            c = shade(silver, n, 0.55, 0.40, 0.25, 16)
            s = 0.22 * conical_sheen(ux, uy, 5) - 0.05
            g = noise[int(d)] * 2.0
            c = (c[0] + s + g, c[1] + s + g, c[2] + s + g)
        elif r < 0.835:  # dark seam where the metal ring meets the skirt
            c = (0.02, 0.02, 0.022)
        else:  # rounded skirt, black satin
            t = (r - 0.835) / 0.165
            n = radial_normal(ux, uy, 0.55 + 0.95 * t ** 1.6)
            c = shade(black, n, 0.45, 0.9, 0.22, 10, 0.10, 3)
            e = 1.0 - 0.5 * smoothstep(0.93, 1.0, r)
            c = (c[0] * e, c[1] * e, c[2] * e)
        return to8(c) + (255,)

    return paint(size, px)


def knob_b_body(size, cx, cy, R):
    """Gunmetal cap on a dark grey skirt; the knurling is drawn per frame because it turns."""
    noise = brushed_noise(int(R) + 4, 23, 0.018)
    cap = (0.20, 0.21, 0.235)
    skirt = (0.13, 0.13, 0.14)
    clear = (0, 0, 0, 0)

    def px(x, y):
        dx, dy = x - cx, y - cy
        d = math.hypot(dx, dy)
        r = d / R
        if r > 1.0:
            return clear
        if d > 1e-6:
            ux, uy = dx / d, dy / d
        else:
            ux, uy = 0.0, 0.0
        if r < 0.60:  # slightly domed, brushed cap
            n = radial_normal(ux, uy, 0.22 * r / 0.60)
            c = shade(cap, n, 0.45, 0.6, 0.10, 14)
            s = 0.13 * conical_sheen(ux, uy, 5) + 0.03 * conical_sheen(uy, -ux, 2)
            g = noise[int(d)]
            c = (c[0] + s + g, c[1] + s + g, c[2] + s * 1.08 + g)
        elif r < 0.655:  # rolled edge of the cap
            t = (r - 0.60) / 0.055
            n = radial_normal(ux, uy, 0.3 + 1.0 * t)
            c = shade(cap, n, 0.30, 0.9, 0.45, 18)
        elif r < 0.685:  # gap between cap and skirt
            c = (0.015, 0.015, 0.018)
        else:  # skirt: rises from the gap, rounds over at the rim
            t = (r - 0.685) / 0.315
            n = radial_normal(ux, uy, -0.35 + 1.75 * t ** 1.4)
            c = shade(skirt, n, 0.45, 0.8, 0.16, 12, 0.06, 3)
            e = 1.0 - 0.45 * smoothstep(0.94, 1.0, r)
            c = (c[0] * e, c[1] * e, c[2] * e)
        return to8(c) + (255,)

    return paint(size, px)


def round_knob_base(w, h, R, body_fn):
    """Static part of a continuous knob frame at SS scale: scale ticks, shadow and the lit body."""
    W, H = w * SS, h * SS
    cx, cy = W / 2.0, H / 2.0
    Rs = R * SS
    base = Image.new("RGBA", (W, H), (0, 0, 0, 0))

    ticks = Image.new("RGBA", (W, H), (0, 0, 0, 0))
    td = ImageDraw.Draw(ticks)
    draw_ticks(td, cx, cy, knob_angles(11, KNOB_SWEEP), Rs * 1.12, Rs * 1.20, Rs * 1.245,
               (0, 5, 10), max(SS * 1.0, Rs * 0.028), TICK + (200,))
    base = Image.alpha_composite(base, ticks)

    mask = Image.new("L", (W, H), 0)
    ImageDraw.Draw(mask).ellipse([cx - Rs, cy - Rs, cx + Rs, cy + Rs], fill=255)
    off = -LIGHT_2D[0] * Rs * 0.07, -LIGHT_2D[1] * Rs * 0.07
    base = Image.alpha_composite(base, drop_shadow(mask, Rs * 0.07, off[0], off[1], 0.75))
    base = Image.alpha_composite(base, body_fn((W, H), cx, cy, Rs))
    return base, cx, cy, Rs


def pointer_layer(size, draw_fn, shadow_blur):
    """Draws a pointer with draw_fn(draw) and gives it a small soft shadow."""
    layer = Image.new("RGBA", size, (0, 0, 0, 0))
    draw_fn(ImageDraw.Draw(layer))
    sh = drop_shadow(layer.getchannel("A"), shadow_blur,
                     -LIGHT_2D[0] * shadow_blur, -LIGHT_2D[1] * shadow_blur, 0.7)
    return Image.alpha_composite(sh, layer)


def knob_a_frame(base, cx, cy, R, angle):
    def draw(d):
        capsule(d, polar(cx, cy, R * 0.24, angle), polar(cx, cy, R * 0.70, angle), R * 0.075, CREAM + (255,))
    return Image.alpha_composite(base, pointer_layer(base.size, draw, R * 0.025))


def knob_b_frame(base, cx, cy, R, angle, ridges):
    size = base.size
    # knurling: dark grooves with a faint lit edge, clipped to the skirt
    knurl = Image.new("RGBA", size, (0, 0, 0, 0))
    kd = ImageDraw.Draw(knurl)
    gw = max(SS * 1.0, R * 2 * math.pi / ridges * 0.30)
    for i in range(ridges):
        a = angle + 360.0 * i / ridges
        ar = math.radians(a)
        ux, uy = math.sin(ar), -math.cos(ar)
        lit = 0.5 + 0.5 * (ux * LIGHT_2D[0] + uy * LIGHT_2D[1])
        kd.line([polar(cx, cy, R * 0.70, a), polar(cx, cy, R * 1.02, a)], fill=(0, 0, 0, 170), width=int(gw))
        ah = a + math.degrees(gw * 0.95 / R)
        kd.line([polar(cx, cy, R * 0.72, ah), polar(cx, cy, R * 0.985, ah)],
                fill=(255, 255, 255, int(18 + 40 * lit)), width=max(1, int(gw * 0.55)))
    ring = Image.new("L", size, 0)
    rd = ImageDraw.Draw(ring)
    rd.ellipse([cx - R * 0.99, cy - R * 0.99, cx + R * 0.99, cy + R * 0.99], fill=255)
    rd.ellipse([cx - R * 0.70, cy - R * 0.70, cx + R * 0.70, cy + R * 0.70], fill=0)
    knurl.putalpha(ImageChops.multiply(knurl.getchannel("A"), ring))
    img = Image.alpha_composite(base, knurl)

    def draw(d):
        capsule(d, polar(cx, cy, R * 0.14, angle), polar(cx, cy, R * 0.54, angle), R * 0.085, AMBER + (255,))
        capsule(d, polar(cx, cy, R * 0.76, angle), polar(cx, cy, R * 0.93, angle), R * 0.075, AMBER + (255,))
    return Image.alpha_composite(img, pointer_layer(size, draw, R * 0.02))


def make_knob(name, w, img_h, style):
    if img_h % KNOB_FRAMES:
        raise ValueError("%s: height %d is not a multiple of %d" % (name, img_h, KNOB_FRAMES))
    fh = img_h // KNOB_FRAMES
    R = min(w, fh) * 0.39
    body = knob_a_body if style == "A" else knob_b_body
    base, cx, cy, Rs = round_knob_base(w, fh, R, body)
    ridges = 32 if R > 30 else 24
    strip = Image.new("RGBA", (w, img_h), (0, 0, 0, 0))
    for i, a in enumerate(knob_angles(KNOB_FRAMES, KNOB_SWEEP)):
        if style == "A":
            frame = knob_a_frame(base, cx, cy, Rs, a)
        else:
            frame = knob_b_frame(base, cx, cy, Rs, a, ridges)
        strip.paste(down(frame, w, fh), (0, i * fh))
    return strip


# ----------------------------------------------------------------------------
# chickenhead switches

def sd_uneven_capsule(px, py, r1, r2, h):
    """Signed distance to the hull of a circle r1 at the origin and r2 at (0, h)."""
    px = abs(px)
    b = (r1 - r2) / h
    a = math.sqrt(1.0 - b * b)
    k = -b * px + a * py
    if k < 0.0:
        return math.hypot(px, py) - r1
    if k > a * h:
        return math.hypot(px, py - h) - r2
    return a * px + b * py - r1


def smin(a, b, k):
    h = max(k - abs(a - b), 0.0) / k
    return min(a, b) - h * h * k * 0.25


def chickenhead_layers(W, H, cx, cy, S, angle):
    """Collar and pointer body of a chickenhead knob, at SS scale; S is the frame width at SS scale."""
    ar = math.radians(angle)
    ax, ay = math.sin(ar), -math.cos(ar)   # along the pointer
    bx, by = math.cos(ar), math.sin(ar)    # across it

    hub_r, tip_r, tip_u = 0.150 * S, 0.036 * S, 0.365 * S
    tail_r, tail_u = 0.125 * S, -0.150 * S
    blend = 0.08 * S
    bevel, height = 0.080 * S, 0.065 * S
    collar_r = 0.245 * S
    line_hw = max(0.55 * SS, 0.011 * S)
    line_u0, line_u1 = 0.04 * S, 0.375 * S

    bakelite = (0.045, 0.043, 0.042)
    collar = (0.34, 0.34, 0.36)
    eps = 0.5

    def body_sd(u, v):
        return smin(sd_uneven_capsule(v, u, hub_r, tip_r, tip_u), math.hypot(v, u - tail_u) - tail_r, blend)

    reach = max(collar_r, tip_u + tip_r) + 2
    clear = (0, 0, 0, 0)

    def collar_px(x, y):
        dx, dy = x - cx, y - cy
        d = math.hypot(dx, dy)
        if d > collar_r:
            return clear
        r = d / collar_r
        ux, uy = (dx / d, dy / d) if d > 1e-6 else (0.0, 0.0)
        if r < 0.80:
            n = radial_normal(ux, uy, 0.05)
            c = shade(collar, n, 0.50, 0.45, 0.10, 12)
            s = 0.14 * conical_sheen(ux, uy, 5)
            c = (c[0] + s, c[1] + s, c[2] + s)
        else:
            t = (r - 0.80) / 0.20
            n = radial_normal(ux, uy, 0.5 + 0.9 * t)
            c = shade(collar, n, 0.35, 0.8, 0.35, 18)
        return to8(c) + (255,)

    def body_px(x, y):
        dx, dy = x - cx, y - cy
        if dx * dx + dy * dy > reach * reach:
            return clear
        u = dx * ax + dy * ay
        v = dx * bx + dy * by
        sd = body_sd(u, v)
        if sd > 0.0:
            return clear
        d = -sd
        t = d / bevel
        if t < 1.0:
            slope = height * 2.0 * (1.0 - t) / bevel
            gu = (body_sd(u + eps, v) - body_sd(u - eps, v)) / (2 * eps)
            gv = (body_sd(u, v + eps) - body_sd(u, v - eps)) / (2 * eps)
            gx = gu * ax + gv * bx
            gy = gu * ay + gv * by
            nx, ny, nz = slope * gx, slope * gy, 1.0
            nn = math.sqrt(nx * nx + ny * ny + nz * nz)
            n = (nx / nn, ny / nn, nz / nn)
        else:
            n = (0.0, 0.0, 1.0)
        if abs(v) < line_hw and line_u0 < u < line_u1:
            c = shade((0.93, 0.91, 0.85), n, 0.70, 0.30, 0.25, 30)
        else:
            c = shade(bakelite, n, 0.60, 0.55, 0.85, 70, 0.10, 6)
        return to8(c) + (255,)

    return paint((W, H), collar_px), paint((W, H), body_px)


def make_chickenhead(name, w, img_h, positions):
    if img_h % positions:
        raise ValueError("%s: height %d is not a multiple of %d" % (name, img_h, positions))
    fh = img_h // positions
    W, H = w * SS, fh * SS
    cx, cy = W / 2.0, H / 2.0
    S = float(w * SS)
    angles = [-60.0, 0.0, 60.0] if positions == 3 else knob_angles(positions, KNOB_SWEEP)

    ticks = Image.new("RGBA", (W, H), (0, 0, 0, 0))
    draw_ticks(ImageDraw.Draw(ticks), cx, cy, angles, S * 0.445, S * 0.478, S * 0.478, (),
               max(SS * 1.0, S * 0.014), TICK + (210,))

    strip = Image.new("RGBA", (w, img_h), (0, 0, 0, 0))
    for i, a in enumerate(angles):
        collar, body = chickenhead_layers(W, H, cx, cy, S, a)
        both = ImageChops.lighter(collar.getchannel("A"), body.getchannel("A"))
        off = -LIGHT_2D[0] * S * 0.025, -LIGHT_2D[1] * S * 0.025
        frame = Image.alpha_composite(ticks, drop_shadow(both, S * 0.022, off[0], off[1], 0.75))
        frame = Image.alpha_composite(frame, collar)
        # the pointer throws a shadow onto the collar
        bs = drop_shadow(body.getchannel("A"), S * 0.012, off[0] * 0.8, off[1] * 0.8, 0.8)
        bs.putalpha(ImageChops.multiply(bs.getchannel("A"), collar.getchannel("A")))
        frame = Image.alpha_composite(frame, bs)
        frame = Image.alpha_composite(frame, body)
        strip.paste(down(frame, w, fh), (0, i * fh))
    return strip


# ----------------------------------------------------------------------------
# small images

def vertical_gradient(size, top, bottom):
    w, h = size
    img = Image.new("RGBA", size)
    rows = []
    for y in range(h):
        t = y / max(1, h - 1)
        c = tuple(int(top[k] + (bottom[k] - top[k]) * t + 0.5) for k in range(4))
        rows.extend([c] * w)
    img.putdata(rows)
    return img


def make_folder(selected):
    w, h = 29, 23
    W, H = w * SS, h * SS
    s = SS
    if selected:
        back_top, back_bot = (196, 132, 30, 255), (150, 96, 16, 255)
        front_top, front_bot = (255, 214, 120, 255), (226, 156, 42, 255)
        edge = (92, 56, 8, 230)
        lip = (255, 240, 196, 230)
    else:
        back_top, back_bot = (112, 103, 80, 255), (82, 75, 58, 255)
        front_top, front_bot = (166, 154, 122, 255), (122, 112, 86, 255)
        edge = (34, 31, 24, 220)
        lip = (206, 196, 166, 170)

    img = Image.new("RGBA", (W, H), (0, 0, 0, 0))

    # back panel with its tab, outlined by drawing the shape larger in the edge colour first
    def back_shape(d, grow, fill):
        g = grow
        d.rounded_rectangle([1.5 * s - g, 1.5 * s - g, 12.5 * s + g, 6.5 * s + g], radius=1.6 * s + g, fill=fill)
        d.polygon([(10.0 * s - g, 1.5 * s - g), (12.5 * s + g, 1.5 * s - g),
                   (15.5 * s + g, 4.0 * s - g), (10.0 * s - g, 4.0 * s - g)], fill=fill)
        d.rounded_rectangle([1.5 * s - g, 3.5 * s - g, 27.5 * s + g, 21.0 * s + g], radius=2.0 * s + g, fill=fill)

    def front_shape(d, grow, fill):
        g = grow
        d.rounded_rectangle([1.5 * s - g, 7.0 * s - g, 27.5 * s + g, 21.0 * s + g], radius=2.0 * s + g, fill=fill)

    for shape, top, bot in ((back_shape, back_top, back_bot), (front_shape, front_top, front_bot)):
        outline = Image.new("RGBA", (W, H), (0, 0, 0, 0))
        shape(ImageDraw.Draw(outline), s * 0.9, edge)
        img = Image.alpha_composite(img, outline)
        m = Image.new("L", (W, H), 0)
        shape(ImageDraw.Draw(m), 0, 255)
        fill = vertical_gradient((W, H), top, bot)
        fill.putalpha(m)
        img = Image.alpha_composite(img, fill)

    # lit top lip of the front flap
    d = ImageDraw.Draw(img)
    d.line([(3.2 * s, 7.5 * s), (25.8 * s, 7.5 * s)], fill=lip, width=int(s * 0.9))
    return down(img, w, h)


def make_slider_cap():
    w, h = 18, 38
    W, H = w * SS, h * SS
    x0, y0, x1, y1 = 1.5 * SS, 1.0 * SS, 16.5 * SS, 36.0 * SS
    rad = 4.0 * SS
    metal = (0.68, 0.69, 0.71)
    cy = (y0 + y1) / 2.0
    groove = 0.9 * SS
    bevel = 1.6 * SS

    def sd_box(x, y):
        hx, hy = (x1 - x0) / 2.0 - rad, (y1 - y0) / 2.0 - rad
        qx = abs(x - (x0 + x1) / 2.0) - hx
        qy = abs(y - cy) - hy
        return math.hypot(max(qx, 0.0), max(qy, 0.0)) + min(max(qx, qy), 0.0) - rad

    clear = (0, 0, 0, 0)

    def px(x, y):
        sd = sd_box(x, y)
        if sd > 0.0:
            return clear
        if sd > -0.9 * SS:  # dark outline
            return (28, 29, 32, 255)
        # cylinder across the width, with a rounded bevel near every edge
        tx = (x - (x0 + x1) / 2.0) / ((x1 - x0) / 2.0)
        nx = 0.55 * tx
        ny = 0.0
        e = -sd - 0.9 * SS
        if e < bevel:
            k = 1.0 - e / bevel
            eps = 0.5
            gx = (sd_box(x + eps, y) - sd_box(x - eps, y)) / (2 * eps)
            gy = (sd_box(x, y + eps) - sd_box(x, y - eps)) / (2 * eps)
            nx += gx * 0.9 * k
            ny += gy * 0.9 * k
        nn = math.sqrt(nx * nx + ny * ny + 1.0)
        n = (nx / nn, ny / nn, 1.0 / nn)
        c = shade(metal, n, 0.45, 0.55, 0.35, 14)
        # horizontal grip line across the middle: a dark groove with a lit lower edge
        dy = y - cy
        if -groove <= dy < groove * 0.2:
            c = (c[0] * 0.25, c[1] * 0.25, c[2] * 0.27)
        elif groove * 0.2 <= dy < groove * 1.4:
            c = (c[0] + 0.18, c[1] + 0.18, c[2] + 0.18)
        return to8(c) + (255,)

    img = paint((W, H), px)
    mask = img.getchannel("A")
    sh = drop_shadow(mask, SS * 0.8, 0, SS * 0.8, 0.55)
    return down(Image.alpha_composite(sh, img), w, h)


# ----------------------------------------------------------------------------

IMAGES = [
    # file name, (width, height), maker
    ("Knob-A-big.png", (122, 16896), lambda: make_knob("Knob-A-big.png", 122, 16896, "A")),
    ("Knob-A-small.png", (110, 14848), lambda: make_knob("Knob-A-small.png", 110, 14848, "A")),
    ("Knob-B-big.png", (100, 13568), lambda: make_knob("Knob-B-big.png", 100, 13568, "B")),
    ("Knob-B-small.png", (68, 9216), lambda: make_knob("Knob-B-small.png", 68, 9216, "B")),
    ("Chickenhead-big-3.png", (94, 294), lambda: make_chickenhead("Chickenhead-big-3.png", 94, 294, 3)),
    ("Chickenhead-big-6.png", (94, 588), lambda: make_chickenhead("Chickenhead-big-6.png", 94, 588, 6)),
    ("Chickenhead-big-8.png", (94, 784), lambda: make_chickenhead("Chickenhead-big-8.png", 94, 784, 8)),
    ("Chickenhead-small-3.png", (64, 204), lambda: make_chickenhead("Chickenhead-small-3.png", 64, 204, 3)),
    ("Chickenhead-small-6.png", (64, 408), lambda: make_chickenhead("Chickenhead-small-6.png", 64, 408, 6)),
    ("BrowserFolder.png", (29, 23), lambda: make_folder(False)),
    ("BrowserFolderSelected.png", (29, 23), lambda: make_folder(True)),
    ("Slider-Cap.png", (18, 38), make_slider_cap),
]


def to_palette(img):
    """One 256-colour palette with alpha for a whole strip, Floyd-Steinberg dithered.

    Every frame shows the same knob turned, so one palette fits them all; the
    dither keeps the body's soft gradients free of bands."""
    if img.mode == "P":
        return img
    method = Image.Quantize.LIBIMAGEQUANT if features.check("libimagequant") else Image.Quantize.FASTOCTREE
    return img.convert("RGBA").quantize(colors=256, method=method, dither=Image.Dither.FLOYDSTEINBERG)


def is_filmstrip(name):
    return name.startswith("Knob-") or name.startswith("Chickenhead-")


def expected_mode(name):
    return "P" if is_filmstrip(name) else "RGBA"


def check():
    """Prints every image's size and returns False if one is missing or the wrong size."""
    ok = True
    print("%-28s %12s %12s %10s  %s" % ("file", "expected", "actual", "bytes", ""))
    for name, (w, h), _ in IMAGES:
        path = os.path.join(OUT_DIR, name)
        if not os.path.exists(path):
            print("%-28s %12s %12s %10s  MISSING" % (name, "%dx%d" % (w, h), "-", "-"))
            ok = False
            continue
        with Image.open(path) as im:
            size, mode = im.size, im.mode
            transparent = mode != "P" or "transparency" in im.info
        good = size == (w, h) and mode == expected_mode(name) and transparent
        ok = ok and good
        print("%-28s %12s %12s %10d  %s" % (name, "%dx%d" % (w, h), "%dx%d" % size,
                                            os.path.getsize(path), "ok" if good else "WRONG (%s)" % mode))
    return ok


def main(argv):
    if "--palette" in argv:
        for name, _, _ in IMAGES:
            path = os.path.join(OUT_DIR, name)
            if is_filmstrip(name) and os.path.exists(path):
                with Image.open(path) as im:
                    img = to_palette(im)
                img.save(path, optimize=True)
                print("wrote", name, file=sys.stderr)
    elif "--check" not in argv:
        os.makedirs(OUT_DIR, exist_ok=True)
        for name, (w, h), make in IMAGES:
            img = make()
            if img.size != (w, h):
                raise RuntimeError("%s came out %dx%d, expected %dx%d" % (name, img.size[0], img.size[1], w, h))
            if is_filmstrip(name):
                img = to_palette(img)
            img.save(os.path.join(OUT_DIR, name), optimize=True)
            print("wrote", name, file=sys.stderr)
    return 0 if check() else 1


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
