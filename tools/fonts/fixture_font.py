#!/usr/bin/env python3
"""Makes the distance-field tests' font, one em of 1,000 units:

- 'I': a bar 0.1 em wide and 0.7 em tall at the default weight; a 'wght' axis
  (100 to 900, default 400) widens it to 0.3 em at 900;
- '+': two crossing bars, two contours that overlap;
- '^': a hump, one quadratic whose off-curve point lies twice as high as the
  curve's top.

    fixture_font.py out.ttf
"""

import os
import sys

from fontTools.fontBuilder import FontBuilder
from fontTools.misc.timeTools import epoch_diff
from fontTools.pens.ttGlyphPen import TTGlyphPen
from fontTools.ttLib.tables.TupleVariation import TupleVariation


def rect(pen, x0, y0, x1, y1):
    """Clockwise, as TrueType fills."""
    pen.moveTo((x0, y0))
    pen.lineTo((x0, y1))
    pen.lineTo((x1, y1))
    pen.lineTo((x1, y0))
    pen.closePath()


def bar():
    pen = TTGlyphPen(None)
    rect(pen, 0, 0, 100, 700)
    return pen.glyph()


def plus():
    pen = TTGlyphPen(None)
    rect(pen, 50, 300, 650, 400)
    rect(pen, 300, 50, 400, 650)
    return pen.glyph()


def hump():
    pen = TTGlyphPen(None)
    pen.moveTo((0, 0))
    pen.qCurveTo((300, 600), (600, 0))
    pen.closePath()
    return pen.glyph()


def build(out_path):
    order = [".notdef", "space", "I", "plus", "asciicircum"]
    glyphs = {
        ".notdef": TTGlyphPen(None).glyph(),
        "space": TTGlyphPen(None).glyph(),
        "I": bar(),
        "plus": plus(),
        "asciicircum": hump(),
    }
    builder = FontBuilder(1000, isTTF=True)
    builder.setupGlyphOrder(order)
    builder.setupCharacterMap({0x20: "space", ord("I"): "I", ord("+"): "plus", ord("^"): "asciicircum"})
    builder.setupGlyf(glyphs)
    metrics = {}
    for name, glyph in glyphs.items():
        glyph.recalcBounds(builder.font["glyf"])
        metrics[name] = (700, getattr(glyph, "xMin", 0))
    builder.setupHorizontalMetrics(metrics)
    builder.setupHorizontalHeader(ascent=800, descent=-200)
    builder.setupNameTable({"familyName": "Orvanta Field Fixture", "styleName": "Regular"})
    builder.setupOS2(sTypoAscender=800, sTypoDescender=-200, usWinAscent=800, usWinDescent=200)
    builder.setupPost()
    builder.setupFvar(axes=[("wght", 100, 400, 900, "Weight")], instances=[])
    # The bar's right side moves 200 units out at the heaviest weight; the
    # four phantom points stay.
    widen = [(0, 0), (0, 0), (200, 0), (200, 0)] + [(0, 0)] * 4
    builder.setupGvar({"I": [TupleVariation({"wght": (0.0, 1.0, 1.0)}, widen)]})
    stamp = int(os.environ.get("SOURCE_DATE_EPOCH", "0")) - epoch_diff
    builder.updateHead(created=stamp, modified=stamp)
    builder.font.recalcTimestamp = False
    os.makedirs(os.path.dirname(os.path.abspath(out_path)), exist_ok=True)
    builder.save(out_path)


if __name__ == "__main__":
    if len(sys.argv) != 2:
        sys.exit("usage: fixture_font.py out.ttf")
    build(sys.argv[1])
