#pragma once

#include <memory>

#include "distfield/Shape.h"

namespace distfield {

// The FreeType library of one user; no state is shared between two handles.
struct FreetypeHandle;
// One opened font file with its own variation settings.
struct FontHandle;

using GlyphIndex = unsigned;

// A font's vertical metrics in ems.
struct FontMetrics {
    double ascenderY = 0;
    double descenderY = 0;
    double lineHeight = 0;
};

// Null when FreeType cannot start.
FreetypeHandle* initializeFreetype();
void deinitializeFreetype(FreetypeHandle* library);

// Null for a file that FreeType cannot open and for a face without scalable
// outlines (a bitmap font has no em to normalise by).
FontHandle* loadFont(FreetypeHandle* library, const char* filename);
void destroyFont(FontHandle* font);

// Sets one variation axis, found by its tag or its name, to `value` clamped
// to the axis's range. False, leaving the font as it was, when the font has
// no such axis or the value is not a finite number.
bool setFontVariationAxis(FreetypeHandle* library, FontHandle* font, const char* name, double value);

// False when the font maps the code point to no glyph.
bool getGlyphIndex(GlyphIndex& index, FontHandle* font, char32_t codePoint);
// The glyph's outline in ems (font units ÷ units per em); false when the
// glyph cannot be loaded or has no outline.
bool loadGlyph(Shape& shape, FontHandle* font, GlyphIndex index);
bool getFontMetrics(FontMetrics& metrics, FontHandle* font);

struct FreetypeRelease {
    void operator()(FreetypeHandle* library) const { deinitializeFreetype(library); }
};
struct FontRelease {
    void operator()(FontHandle* font) const { destroyFont(font); }
};
using FreetypePtr = std::unique_ptr<FreetypeHandle, FreetypeRelease>;
using FontPtr = std::unique_ptr<FontHandle, FontRelease>;

}  // namespace distfield
