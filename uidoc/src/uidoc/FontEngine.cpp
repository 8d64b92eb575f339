/*
 * Loads font faces with FreeType from memory and rasterises their glyphs on demand into shared
 * RGBA atlas pages. Find picks a face by family and nearest weight and hands out one FontFaceSize
 * per face and pixel size. That object caches each code point's Glyph after asking the engine to
 * rasterise it, borrowing from fallback faces for missing characters. Glyphs mark their page
 * dirty, and Upload turns dirty pages into render textures that PageTexture later looks up.
 */
#include "uidoc/FontEngine.h"

#include <algorithm>
#include <cstdlib>

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_TRUETYPE_TABLES_H

#include "keplin/log.h"
#include "uidoc/RenderInterface.h"
#include "uidoc/StringUtilities.h"

namespace uidoc {

namespace {

constexpr int kGlyphGap = 1;
// FreeType metrics and advances are 26.6 fixed point, so dividing by 64 gives pixels.
constexpr float kFixedPoint = 64.0f;

// Compares family names ignoring ASCII case, so "Sans" matches "sans".
bool sameFamily(const std::string& a, const std::string& b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

// Takes the OS/2 table's weight class when present and non-zero; otherwise 700 for faces flagged
// bold and 400 for the rest.
int weightOf(FT_Face face) {
    if (const auto* os2 = static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2));
        os2 != nullptr && os2->usWeightClass != 0) {
        return os2->usWeightClass;
    }
    return (face->style_flags & FT_STYLE_FLAG_BOLD) != 0 ? 700 : 400;
}

}  // namespace

FontFaceSize::FontFaceSize(FontEngine& engine, FT_Face face, int pixel_size)
    : engine_(engine), face_(face), pixel_size_(pixel_size) {
    FT_Set_Pixel_Sizes(face_, 0, static_cast<FT_UInt>(pixel_size_));
    ascent_ = static_cast<float>(face_->size->metrics.ascender) / kFixedPoint;
    // FreeType's descender is negative, so it is negated to give a positive descent.
    descent_ = -static_cast<float>(face_->size->metrics.descender) / kFixedPoint;
}

const Glyph& FontFaceSize::GetGlyph(char32_t code_point) {
    if (const auto found = glyphs_.find(code_point); found != glyphs_.end()) {
        return found->second;
    }
    FT_Face source = face_;
    // Index 0 means this face lacks the character; the first other face marked fallback that has
    // it supplies the glyph, and when none does, index 0 is rasterised from this face.
    FT_UInt index = FT_Get_Char_Index(face_, code_point);
    if (index == 0) {
        for (const auto& face : engine_.faces_) {
            if (face->fallback && face->face != face_) {
                if (const FT_UInt other = FT_Get_Char_Index(face->face, code_point); other != 0) {
                    source = face->face;
                    index = other;
                    break;
                }
            }
        }
    }
    // References into an unordered_map survive later inserts, so a returned Glyph reference stays
    // valid as more glyphs are cached.
    return glyphs_.emplace(code_point, engine_.rasterise(source, index, pixel_size_)).first->second;
}

float FontFaceSize::MeasureText(std::string_view text) {
    float width = 0;
    for (std::size_t i = 0; i < text.size();) {
        std::size_t length = 0;
        // Sums the advance of each decoded code point, stepping by the byte length the decoder
        // reports; no kerning is applied.
        width += GetGlyph(StringUtilities::DecodeUTF8(text, i, length)).advance;
        i += length;
    }
    return width;
}

FontEngine::FontEngine() {
    // On failure library_ stays null, LoadFace refuses every face, and Find then returns null.
    if (FT_Init_FreeType(&library_) != 0) {
        keplin::error("uidoc", "the font engine could not start; text will not be drawn");
        library_ = nullptr;
    }
}

FontEngine::~FontEngine() {
    for (auto& face : faces_) {
        // Sizes are destroyed before the FreeType face they point at is released.
        face->sizes.clear();
        FT_Done_Face(face->face);
    }
    if (library_ != nullptr) {
        FT_Done_FreeType(library_);
    }
}

bool FontEngine::LoadFace(std::vector<byte> owned, Span<const byte> data, const std::string& family, int weight,
                          bool fallback) {
    if (library_ == nullptr) {
        return false;
    }
    auto face = std::make_unique<Face>();
    face->owned = std::move(owned);
    // FreeType reads memory faces in place, so the bytes must live until the face is done: owned
    // bytes live in the Face, borrowed data must outlive the engine.
    const byte* bytes = face->owned.empty() ? data.data() : face->owned.data();
    const std::size_t size = face->owned.empty() ? data.size() : face->owned.size();
    if (size == 0 || FT_New_Memory_Face(library_, bytes, static_cast<FT_Long>(size), 0, &face->face) != 0) {
        return false;
    }
    // Bitmap-only faces are refused, since sizes are set freely by pixel size.
    if (!FT_IS_SCALABLE(face->face)) {
        FT_Done_Face(face->face);
        return false;
    }
    // An empty family or a non-positive weight falls back to the face's own name and weight.
    face->family = !family.empty() ? family : (face->face->family_name != nullptr ? face->face->family_name : "");
    face->weight = weight > 0 ? weight : weightOf(face->face);
    face->fallback = fallback;
    keplin::debug("uidoc", "font face \"{}\" weight {}{}", face->family, face->weight, fallback ? " (fallback)" : "");
    faces_.push_back(std::move(face));
    return true;
}

FontFaceSize& FontEngine::sizeOf(Face& face, int pixel_size) {
    auto& slot = face.sizes[pixel_size];
    if (!slot) {
        slot = std::make_unique<FontFaceSize>(*this, face.face, pixel_size);
    }
    return *slot;
}

FontFaceSize* FontEngine::Find(const std::string& family, int weight, float size) {
    if (faces_.empty()) {
        return nullptr;
    }
    // Rounds the size to whole pixels, at least 1: 13.6 gives 14, 0.2 gives 1.
    const int pixel_size = std::max(1, static_cast<int>(size + 0.5f));
    Face* best = nullptr;
    for (const auto& face : faces_) {
        // Among faces of the family the nearest weight wins, the earlier face on a tie: asking 600
        // of faces 400 and 700 gives 700 (100 away versus 200).
        if (sameFamily(face->family, family) &&
            (best == nullptr || std::abs(face->weight - weight) < std::abs(best->weight - weight))) {
            best = face.get();
        }
    }
    if (best == nullptr) {
        const auto fallback = std::find_if(faces_.begin(), faces_.end(), [](const auto& f) { return f->fallback; });
        best = fallback != faces_.end() ? fallback->get() : faces_.front().get();
        // Warns once per missing family name; an empty family borrows a face silently.
        if (!family.empty() && missing_logged_.insert(family).second) {
            keplin::warn("uidoc", "no font family \"{}\"; \"{}\" draws it", family, best->family);
        }
    }
    return &sizeOf(*best, pixel_size);
}

Glyph FontEngine::rasterise(FT_Face face, unsigned glyph_index, int pixel_size) {
    Glyph glyph;
    // One FT_Face serves every FontFaceSize made from it, and fallback lookups borrow other faces,
    // so the pixel size is set before each glyph load.
    FT_Set_Pixel_Sizes(face, 0, static_cast<FT_UInt>(pixel_size));
    // A failed load returns a glyph with no advance and page -1, which drawing skips.
    if (FT_Load_Glyph(face, glyph_index, FT_LOAD_RENDER) != 0) {
        return glyph;
    }
    const FT_GlyphSlot slot = face->glyph;
    glyph.advance = static_cast<float>(slot->advance.x) / kFixedPoint;
    glyph.bearing = {slot->bitmap_left, slot->bitmap_top};
    const FT_Bitmap& bitmap = slot->bitmap;
    glyph.size = {static_cast<int>(bitmap.width), static_cast<int>(bitmap.rows)};
    // Empty glyphs such as spaces, bitmaps larger than a page and non-grey bitmaps keep their
    // advance but get no atlas place (page -1).
    if (glyph.size.x == 0 || glyph.size.y == 0 || glyph.size.x > kPageSize || glyph.size.y > kPageSize ||
        bitmap.pixel_mode != FT_PIXEL_MODE_GRAY) {
        glyph.size = {};
        return glyph;
    }
    // Shelf packing: when the glyph does not fit the rest of the row, the cursor moves to a new
    // row below the tallest glyph so far plus the 1-pixel gap; cursor_x 500 with width 20
    // overflows 512.
    if (pages_.empty() || pages_.back().cursor_x + glyph.size.x > kPageSize) {
        if (!pages_.empty()) {
            Page& page = pages_.back();
            page.cursor_x = 0;
            page.cursor_y += page.row_height + kGlyphGap;
            page.row_height = 0;
        }
    }
    // If the page then lacks height for the glyph, a new blank page starts at its top-left.
    if (pages_.empty() || pages_.back().cursor_y + glyph.size.y > kPageSize) {
        pages_.emplace_back();
    }
    Page& page = pages_.back();
    glyph.page = static_cast<int>(pages_.size() - 1);
    glyph.atlas = {page.cursor_x, page.cursor_y};
    for (int y = 0; y < glyph.size.y; ++y) {
        const unsigned char* row = bitmap.buffer + static_cast<std::ptrdiff_t>(y) * bitmap.pitch;
        // Pages hold 4 bytes per pixel in rows of kPageSize pixels; pitch steps the source rows.
        byte* out = page.pixels.data() + ((glyph.atlas.y + y) * kPageSize + glyph.atlas.x) * 4;
        for (int x = 0; x < glyph.size.x; ++x) {
            // The grey coverage byte is written to all four channels.
            std::fill_n(out + x * 4, 4, row[x]);
        }
    }
    page.cursor_x += glyph.size.x + kGlyphGap;
    page.row_height = std::max(page.row_height, glyph.size.y);
    page.dirty = true;
    return glyph;
}

void FontEngine::Upload(RenderInterface* render) {
    if (render == nullptr) {
        return;
    }
    for (Page& page : pages_) {
        // Only dirty pages are sent; each is re-created whole, replacing its old texture.
        if (!page.dirty) {
            continue;
        }
        if (page.texture != 0) {
            render->ReleaseTexture(page.texture);
        }
        page.texture = render->GenerateTexture(page.pixels, {kPageSize, kPageSize});
        page.dirty = false;
    }
}

TextureHandle FontEngine::PageTexture(int page) const {
    // 0 for an unknown page or one not yet uploaded.
    return page >= 0 && page < static_cast<int>(pages_.size()) ? pages_[page].texture : 0;
}

void FontEngine::ReleaseTextures(RenderInterface* render) {
    for (Page& page : pages_) {
        if (page.texture != 0 && render != nullptr) {
            render->ReleaseTexture(page.texture);
        }
        // Handles are zeroed and every page marked dirty, so the next Upload sends all pages
        // again; with a null render nothing is released.
        page.texture = 0;
        page.dirty = true;
    }
}

}  // namespace uidoc
