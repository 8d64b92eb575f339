#!/usr/bin/env python3
"""Makes the prompt font: one badge glyph for every code point the host
input's glyph set hands out, each badge (keycap, disc, tab or d-pad) with its
label cut out of it as reversed contours. Letters, digits and arrows come from
DejaVu Sans Bold; the pad marks are drawn here.

    promptfont.py DejaVuSans-Bold.ttf out/promptfont.ttf

Deterministic: timestamps come from SOURCE_DATE_EPOCH (0 when unset), so two
runs give the same bytes.
"""

import math
import os
import sys

from fontTools.fontBuilder import FontBuilder
from fontTools.misc.timeTools import epoch_diff
from fontTools.misc.transform import Transform
from fontTools.pens.reverseContourPen import ReverseContourPen
from fontTools.pens.transformPen import TransformPen
from fontTools.pens.ttGlyphPen import TTGlyphPen
from fontTools.pens.boundsPen import BoundsPen
from fontTools.ttLib import TTFont

FAMILY = "Orvanta Prompts"
UNITS_PER_EM = 1000
ASCENDER = 850
DESCENDER = -150
# Badges sit on this box; the label box lies inside it.
BADGE_BOTTOM = -100
BADGE_TOP = 800
CENTRE_Y = (BADGE_BOTTOM + BADGE_TOP) / 2

COPYRIGHT = ("Copyright (c) 2003 by Bitstream, Inc. All Rights Reserved. "
             "Bitstream Vera is a trademark of Bitstream, Inc. "
             "DejaVu changes are in public domain. "
             "Badge shapes and pad marks added for the prompt glyphs.")
LICENCE = ("Letters, digits and arrows derived from DejaVu Sans Bold under the "
           "Bitstream Vera font licence; see promptfont-LICENSE.txt beside this font.")

# Clockwise (y up) is filled, as TrueType draws outer contours; a label drawn
# counter-clockwise inside a badge cuts a hole into it.


def polygon(pen, points):
    pen.moveTo(points[0])
    for point in points[1:]:
        pen.lineTo(point)
    pen.closePath()


def rounded_rect(pen, x0, y0, x1, y1, radius):
    """Clockwise rectangle with quadratic corners."""
    r = radius
    pen.moveTo((x0, y0 + r))
    pen.lineTo((x0, y1 - r))
    pen.qCurveTo((x0, y1), (x0 + r, y1))
    pen.lineTo((x1 - r, y1))
    pen.qCurveTo((x1, y1), (x1, y1 - r))
    pen.lineTo((x1, y0 + r))
    pen.qCurveTo((x1, y0), (x1 - r, y0))
    pen.lineTo((x0 + r, y0))
    pen.qCurveTo((x0, y0), (x0, y0 + r))
    pen.closePath()


def circle(pen, cx, cy, radius, clockwise=True):
    """Eight quadratic arcs; off-curve points at radius / cos(22.5 degrees)."""
    steps = 8
    off = radius / math.cos(math.pi / steps)
    sign = -1 if clockwise else 1

    def at(index, r):
        angle = sign * index * math.pi / (steps / 2) / 2
        return (round(cx + r * math.cos(angle)), round(cy + r * math.sin(angle)))

    pen.moveTo(at(0, radius))
    for step in range(steps):
        pen.qCurveTo(at(2 * step + 1, off), at(2 * step + 2, radius))
    pen.closePath()


def reversed_pen(pen):
    return ReverseContourPen(pen)


# Badges: each draws itself clockwise and returns the label box
# (x0, y0, x1, y1) and the glyph's advance.


def keycap(pen):
    rounded_rect(pen, 60, BADGE_BOTTOM, 940, BADGE_TOP, 140)
    return (200, CENTRE_Y - 270, 800, CENTRE_Y + 270), 1000


def disc(pen):
    circle(pen, 500, CENTRE_Y, 450)
    return (230, CENTRE_Y - 250, 770, CENTRE_Y + 250), 1000


def tab(pen):
    rounded_rect(pen, 50, BADGE_BOTTOM + 120, 1350, BADGE_TOP - 120, 300)
    return (200, CENTRE_Y - 200, 1200, CENTRE_Y + 200), 1400


DPAD_ARM = 170  # half the width of an arm


def dpad(pen):
    a = DPAD_ARM
    cx, cy, reach = 500, CENTRE_Y, 450
    polygon(pen, [
        (cx - a, cy - reach), (cx - a, cy - a), (cx - reach, cy - a), (cx - reach, cy + a),
        (cx - a, cy + a), (cx - a, cy + reach), (cx + a, cy + reach), (cx + a, cy + a),
        (cx + reach, cy + a), (cx + reach, cy - a), (cx + a, cy - a), (cx + a, cy - reach)])
    return None, 1000


# Labels drawn here, counter-clockwise, centred in a box.


def box_geometry(box):
    x0, y0, x1, y1 = box
    return (x0 + x1) / 2, (y0 + y1) / 2, min(x1 - x0, y1 - y0) / 2


def ring_mark(pen, box):
    cx, cy, r = box_geometry(box)
    circle(pen, cx, cy, r, clockwise=False)
    circle(pen, cx, cy, r * 0.62, clockwise=True)


def square_mark(pen, box):
    cx, cy, r = box_geometry(box)
    outer, inner = r * 0.85, r * 0.85 - r * 0.38
    polygon(reversed_pen(pen), square(cx, cy, outer))
    polygon(pen, square(cx, cy, inner))


def square(cx, cy, half):
    return [(round(cx - half), round(cy - half)), (round(cx - half), round(cy + half)),
            (round(cx + half), round(cy + half)), (round(cx + half), round(cy - half))]


def triangle(cx, cy, r):
    """Clockwise triangle pointing up, centred on its circumcircle."""
    points = []
    for index in range(3):
        angle = math.pi / 2 - index * 2 * math.pi / 3
        points.append((round(cx + r * math.cos(angle)), round(cy + r * math.sin(angle))))
    return points


def triangle_mark(pen, box):
    cx, cy, r = box_geometry(box)
    polygon(reversed_pen(pen), triangle(cx, cy - r * 0.15, r * 1.1))
    polygon(pen, triangle(cx, cy - r * 0.15, r * 0.45))


def cross_mark(pen, box):
    # One contour: two bars laid over each other would wind twice at the
    # middle and fill it again.
    cx, cy, r = box_geometry(box)
    w = r * 0.2  # half a bar's width
    reach = r * 0.9
    outline = []  # clockwise: each arm's tip, then the notch before the next arm
    for quarter in range(4):
        angle = math.pi / 4 - quarter * math.pi / 2
        ux, uy = math.cos(angle), math.sin(angle)
        nx, ny = -uy, ux
        outline.append((cx + ux * reach + nx * w, cy + uy * reach + ny * w))
        outline.append((cx + ux * reach - nx * w, cy + uy * reach - ny * w))
        notch = angle - math.pi / 4
        outline.append((cx + w * math.sqrt(2) * math.cos(notch), cy + w * math.sqrt(2) * math.sin(notch)))
    polygon(pen, [(round(x), round(y)) for x, y in reversed(outline)])


def arrow_cut(direction):
    """A d-pad with a triangle cut into the arm that the direction names."""

    def draw(pen, box):
        del box
        cx, cy = 500, CENTRE_Y
        r, d = 110, 300
        dx, dy = {"up": (0, 1), "down": (0, -1), "left": (-1, 0), "right": (1, 0)}[direction]
        tx, ty = cx + dx * d, cy + dy * d
        tip = (tx + dx * r, ty + dy * r)
        left = (tx - dx * r * 0.6 - dy * r, ty - dy * r * 0.6 + dx * r)
        right = (tx - dx * r * 0.6 + dy * r, ty - dy * r * 0.6 - dx * r)
        points = [(round(x), round(y)) for x, y in (tip, left, right)]
        if signed_area(points) < 0:
            points.reverse()
        polygon(pen, points)  # counter-clockwise: a hole

    return draw


def signed_area(points):
    area = 0
    for index, (x0, y0) in enumerate(points):
        x1, y1 = points[(index + 1) % len(points)]
        area += x0 * y1 - x1 * y0
    return area / 2


class Letters:
    """Text labels from DejaVu Sans Bold, fitted into a box and reversed."""

    def __init__(self, path):
        self.font = TTFont(path)
        self.glyphs = self.font.getGlyphSet()
        self.cmap = self.font.getBestCmap()

    def names(self, text):
        return [self.cmap[ord(char)] for char in text]

    def draw(self, text, pen, box):
        names = self.names(text)
        advance = 0
        bounds = None
        for name in names:
            bounds_pen = BoundsPen(self.glyphs)
            self.glyphs[name].draw(TransformPen(bounds_pen, Transform().translate(advance, 0)))
            if bounds_pen.bounds is not None:
                bounds = union(bounds, bounds_pen.bounds)
            advance += self.glyphs[name].width
        x0, y0, x1, y1 = box
        scale = min((x1 - x0) / (bounds[2] - bounds[0]), (y1 - y0) / (bounds[3] - bounds[1]))
        shift_x = (x0 + x1) / 2 - scale * (bounds[0] + bounds[2]) / 2
        shift_y = (y0 + y1) / 2 - scale * (bounds[1] + bounds[3]) / 2
        advance = 0
        for name in names:
            place = Transform().translate(shift_x, shift_y).scale(scale).translate(advance, 0)
            self.glyphs[name].draw(TransformPen(ReverseContourPen(pen), place))
            advance += self.glyphs[name].width


def union(a, b):
    if a is None:
        return b
    return (min(a[0], b[0]), min(a[1], b[1]), max(a[2], b[2]), max(a[3], b[3]))


def text(label):
    return lambda letters, pen, box: letters.draw(label, pen, box)


def mark(draw):
    return lambda letters, pen, box: draw(pen, box)


def prompt_glyphs():
    """Code point -> (badge, label drawer)."""
    glyphs = {}
    for index in range(26):
        glyphs[0xFF21 + index] = (keycap, text(chr(ord("A") + index)))
    for index in range(9):
        glyphs[0xFF11 + index] = (keycap, text(chr(ord("1") + index)))
    glyphs.update({
        0x242E: (keycap, text("\u21B5")),  # Return
        0x23F5: (keycap, text("\u2192")),
        0x23F4: (keycap, text("\u2190")),
        0x23F7: (keycap, text("\u2193")),
        0x23F6: (keycap, text("\u2191")),
        0x2450: (keycap, text("\u21E7")),  # right Shift
        0x219F: (dpad, mark(arrow_cut("up"))),
        0x21A1: (dpad, mark(arrow_cut("down"))),
        0x219E: (dpad, mark(arrow_cut("left"))),
        0x21A0: (dpad, mark(arrow_cut("right"))),
        0x21BA: (disc, text("L3")),
        0x21BB: (disc, text("R3")),
        0x21D3: (disc, text("A")),
        0x21D2: (disc, text("B")),
        0x21D0: (disc, text("X")),
        0x21D1: (disc, text("Y")),
        0x21E3: (disc, mark(cross_mark)),
        0x21E2: (disc, mark(ring_mark)),
        0x21E0: (disc, mark(square_mark)),
        0x21E1: (disc, mark(triangle_mark)),
        # PlayStation shoulders, triggers, Start and Select by pad generation
        0x21B0: (tab, text("L1")),
        0x21B1: (tab, text("R1")),
        0x21B2: (tab, text("L2")),
        0x21B3: (tab, text("R2")),
        0x21F8: (tab, text("START")),
        0x21F7: (tab, text("SELECT")),
        0x21E8: (tab, text("OPTIONS")),
        0x21E6: (tab, text("SHARE")),
        0x2208: (tab, text("OPTIONS")),
        0x2206: (tab, text("CREATE")),
        # Nintendo pads
        0x219C: (tab, text("L")),
        0x219D: (tab, text("R")),
        0x219A: (tab, text("ZL")),
        0x219B: (tab, text("ZR")),
        0x21FE: (disc, text("+")),
        0x21FD: (disc, text("\u2212")),
        # every other pad
        0x2198: (tab, text("LB")),
        0x2199: (tab, text("RB")),
        0x2196: (tab, text("LT")),
        0x2197: (tab, text("RT")),
        0x21FB: (tab, text("MENU")),
        0x21FA: (tab, text("VIEW")),
    })
    return glyphs


def font_time():
    return int(os.environ.get("SOURCE_DATE_EPOCH", "0")) - epoch_diff


def build(dejavu_path, out_path):
    letters = Letters(dejavu_path)
    table = prompt_glyphs()
    order = [".notdef", "space"] + [f"uni{code:04X}" for code in sorted(table)]
    glyphs = {".notdef": notdef(), "space": TTGlyphPen(None).glyph()}
    metrics = {".notdef": (600, 50), "space": (500, 0)}
    for code, (badge, label) in sorted(table.items()):
        pen = TTGlyphPen(None)
        box, advance = badge(pen)
        label(letters, pen, box)
        glyph = pen.glyph()
        glyphs[f"uni{code:04X}"] = glyph
        metrics[f"uni{code:04X}"] = (advance, 0)
    cmap = {code: f"uni{code:04X}" for code in table}
    cmap[0x20] = "space"

    builder = FontBuilder(UNITS_PER_EM, isTTF=True)
    builder.setupGlyphOrder(order)
    builder.setupCharacterMap(cmap)
    builder.setupGlyf(glyphs)
    for name, glyph in glyphs.items():
        glyph.recalcBounds(builder.font["glyf"])
        metrics[name] = (metrics[name][0], getattr(glyph, "xMin", 0))
    builder.setupHorizontalMetrics(metrics)
    builder.setupHorizontalHeader(ascent=ASCENDER, descent=DESCENDER)
    builder.setupNameTable({
        "familyName": FAMILY,
        "styleName": "Regular",
        "copyright": COPYRIGHT,
        "licenseDescription": LICENCE,
        "uniqueFontIdentifier": FAMILY.replace(" ", "") + "-Regular",
        "psName": FAMILY.replace(" ", "") + "-Regular",
    })
    builder.setupOS2(sTypoAscender=ASCENDER, sTypoDescender=DESCENDER, sTypoLineGap=0,
                     usWinAscent=ASCENDER, usWinDescent=-DESCENDER)
    builder.setupPost()
    stamp = font_time()
    builder.updateHead(created=stamp, modified=stamp)
    builder.font.recalcTimestamp = False
    os.makedirs(os.path.dirname(os.path.abspath(out_path)), exist_ok=True)
    builder.save(out_path)


def notdef():
    pen = TTGlyphPen(None)
    polygon(pen, [(50, 0), (50, 700), (550, 700), (550, 0)])
    polygon(pen, [(100, 50), (500, 50), (500, 650), (100, 650)])
    return pen.glyph()


if __name__ == "__main__":
    if len(sys.argv) != 3:
        sys.exit("usage: promptfont.py DejaVuSans-Bold.ttf out.ttf")
    build(sys.argv[1], sys.argv[2])
