/*
 * Opens fonts with FreeType and turns a glyph's outline into a Shape in ems. Callers start
 * FreeType, load a font, optionally set variation axes, map code points to glyph indices and then
 * load glyphs or metrics. OutlineWalk receives FreeType's decomposition callbacks and appends
 * edges to the shape's last contour.
 */
#include "distfield/FontLoader.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_MULTIPLE_MASTERS_H
#include FT_OUTLINE_H

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace distfield {

struct FreetypeHandle {
    FT_Library library = nullptr;
};

struct FontHandle {
    FT_Face face = nullptr;
};

namespace {

// Walks a FreeType outline into contours, scaling font units to ems.
struct OutlineWalk {
    Shape* shape;
    double unitsPerEm;
    Vector2 position;

    // Divides by units per em, so in a font of 1000 units per em, x = 500 becomes 0.5.
    Vector2 toEm(const FT_Vector* v) const { return {v->x / unitsPerEm, v->y / unitsPerEm}; }

    void add(EdgeSegment edge, Vector2 to) {
        // Appends to the last contour, so moveTo must already have opened one.
        shape->contours.back().edges.push_back(edge);
        position = to;
    }

    static OutlineWalk& of(void* user) { return *static_cast<OutlineWalk*>(user); }

    static int moveTo(const FT_Vector* to, void* user) {
        OutlineWalk& walk = of(user);
        // Each move opens a new contour, and the later segments start from the moved-to position.
        walk.shape->contours.emplace_back();
        walk.position = walk.toEm(to);
        return 0;
    }
    static int lineTo(const FT_Vector* to, void* user) {
        OutlineWalk& walk = of(user);
        const Vector2 end = walk.toEm(to);
        // Zero-length lines are dropped, but curves are kept even when degenerate.
        if (end != walk.position) {
            walk.add(EdgeSegment::line(walk.position, end), end);
        }
        return 0;
    }
    static int conicTo(const FT_Vector* control, const FT_Vector* to, void* user) {
        OutlineWalk& walk = of(user);
        const Vector2 end = walk.toEm(to);
        walk.add(EdgeSegment::quadratic(walk.position, walk.toEm(control), end), end);
        return 0;
    }
    static int cubicTo(const FT_Vector* control1, const FT_Vector* control2, const FT_Vector* to, void* user) {
        OutlineWalk& walk = of(user);
        const Vector2 end = walk.toEm(to);
        walk.add(EdgeSegment::cubic(walk.position, walk.toEm(control1), walk.toEm(control2), end), end);
        return 0;
    }
};

bool axisMatches(const FT_Var_Axis& axis, const char* name) {
    // A four-character name is first tried as the axis tag, then against the axis's name.
    if (std::strlen(name) == 4 && axis.tag == FT_MAKE_TAG(name[0], name[1], name[2], name[3])) {
        return true;
    }
    return axis.name != nullptr && std::strcmp(axis.name, name) == 0;
}

}  // namespace

FreetypeHandle* initializeFreetype() {
    auto handle = std::make_unique<FreetypeHandle>();
    if (FT_Init_FreeType(&handle->library) != 0) {
        return nullptr;
    }
    // Ownership passes to the caller, who frees it with deinitializeFreetype. If FreeType fails to
    // start, the unique_ptr deletes the handle.
    return handle.release();
}

void deinitializeFreetype(FreetypeHandle* library) {
    if (library != nullptr) {
        FT_Done_FreeType(library->library);
        delete library;
    }
}

FontHandle* loadFont(FreetypeHandle* library, const char* filename) {
    if (library == nullptr) {
        return nullptr;
    }
    auto font = std::make_unique<FontHandle>();
    if (FT_New_Face(library->library, filename, 0, &font->face) != 0) {
        return nullptr;
    }
    // FreeType opens bitmap-only faces too, with an em of 0 units.
    if (!FT_IS_SCALABLE(font->face) || font->face->units_per_EM == 0) {
        // FontHandle has no destructor, so the face must be closed here before the handle is
        // discarded.
        FT_Done_Face(font->face);
        return nullptr;
    }
    return font.release();
}

void destroyFont(FontHandle* font) {
    if (font != nullptr) {
        FT_Done_Face(font->face);
        delete font;
    }
}

bool setFontVariationAxis(FreetypeHandle* library, FontHandle* font, const char* name, double value) {
    // A NaN or infinite value has no 16.16 form.
    if (library == nullptr || font == nullptr || !std::isfinite(value) || !FT_HAS_MULTIPLE_MASTERS(font->face)) {
        return false;
    }
    FT_MM_Var* master = nullptr;
    if (FT_Get_MM_Var(font->face, &master) != 0) {
        return false;
    }
    bool set = false;
    // The coordinates are filled from the current settings once an axis matches, so the other axes
    // keep their values.
    std::vector<FT_Fixed> coordinates(master->num_axis);
    for (FT_UInt i = 0; i < master->num_axis; ++i) {
        const FT_Var_Axis& axis = master->axis[i];
        if (!axisMatches(axis, name)) {
            continue;
        }
        if (FT_Get_Var_Design_Coordinates(font->face, master->num_axis, coordinates.data()) != 0) {
            break;
        }
        const double lowest = axis.minimum / 65536.0;
        const double highest = axis.maximum / 65536.0;
        // The axis limits are 16.16 fixed point. For an axis of 100 to 900, the value 950 clamps
        // to 900 and is stored as 900·65536.
        coordinates[i] = static_cast<FT_Fixed>(std::lround(std::clamp(value, lowest, highest) * 65536.0));
        set = FT_Set_Var_Design_Coordinates(font->face, master->num_axis, coordinates.data()) == 0;
        break;
    }
    // Freed on every path once FT_Get_MM_Var has succeeded.
    FT_Done_MM_Var(library->library, master);
    return set;
}

bool getGlyphIndex(GlyphIndex& index, FontHandle* font, char32_t codePoint) {
    if (font == nullptr) {
        return false;
    }
    // FreeType returns 0 for an unmapped code point. The index is written even then, but the
    // function reports false.
    index = FT_Get_Char_Index(font->face, codePoint);
    return index != 0;
}

bool loadGlyph(Shape& shape, FontHandle* font, GlyphIndex index) {
    // FT_LOAD_NO_SCALE keeps the outline in font units, which toEm relies on.
    if (font == nullptr || FT_Load_Glyph(font->face, index, FT_LOAD_NO_SCALE) != 0 ||
        font->face->glyph->format != FT_GLYPH_FORMAT_OUTLINE) {
        return false;
    }
    shape.contours.clear();
    OutlineWalk walk{&shape, static_cast<double>(font->face->units_per_EM), {}};
    FT_Outline_Funcs funcs{};
    funcs.move_to = &OutlineWalk::moveTo;
    funcs.line_to = &OutlineWalk::lineTo;
    funcs.conic_to = &OutlineWalk::conicTo;
    funcs.cubic_to = &OutlineWalk::cubicTo;
    if (FT_Outline_Decompose(&font->face->glyph->outline, &funcs, &walk) != 0) {
        // Clears the contours so that a failed decomposition leaves no partial outline.
        shape.contours.clear();
        return false;
    }
    // A contour made only of zero-length lines ends up with no edges, so it is removed.
    std::erase_if(shape.contours, [](const Contour& contour) { return contour.edges.empty(); });
    return true;
}

bool getFontMetrics(FontMetrics& metrics, FontHandle* font) {
    if (font == nullptr) {
        return false;
    }
    const double em = font->face->units_per_EM;
    // Font units become ems. An ascender of 800 in a 1000-unit em gives 0.8. loadFont has already
    // rejected a zero em.
    metrics.ascenderY = font->face->ascender / em;
    metrics.descenderY = font->face->descender / em;
    metrics.lineHeight = font->face->height / em;
    return true;
}

}  // namespace distfield
