#pragma once

#include <memory>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "uidoc/Types.h"

struct FT_LibraryRec_;
struct FT_FaceRec_;

namespace uidoc {

class RenderInterface;

// A glyph placed in an atlas page: its pen advance, the bitmap's offset
// from the pen on the baseline, and its rectangle in the page.
struct Glyph {
    float advance = 0;
    Vector2i bearing;  // left, and up from the baseline
    Vector2i size;
    Vector2i atlas;
    int page = -1;
};

// One face at one pixel size: metrics and the glyphs rasterised so far.
class FontFaceSize {
public:
    FontFaceSize(class FontEngine& engine, FT_FaceRec_* face, int pixel_size);

    float Ascent() const { return ascent_; }
    float Descent() const { return descent_; }
    int PixelSize() const { return pixel_size_; }

    // The glyph for a code point, from this face, a fallback face, or the
    // face's missing-glyph box.
    const Glyph& GetGlyph(char32_t code_point);
    float MeasureText(std::string_view text);

private:
    FontEngine& engine_;
    FT_FaceRec_* face_;
    int pixel_size_;
    float ascent_ = 0;
    float descent_ = 0;
    std::unordered_map<char32_t, Glyph> glyphs_;
};

// The loaded faces, chosen by family and nearest weight, and the atlas
// pages their glyphs are drawn into. Pages are sent to the render
// interface (GenerateTexture) at most once per Upload.
class FontEngine {
public:
    static constexpr int kPageSize = 512;

    FontEngine();
    ~FontEngine();

    bool LoadFace(std::vector<byte> owned, Span<const byte> data, const std::string& family, int weight, bool fallback);
    // The face size for a family (missing: a fallback face, else the first
    // face; logged once unless no family was asked for); null when no face
    // is loaded.
    FontFaceSize* Find(const std::string& family, int weight, float size);

    // Sends changed pages; old textures are released.
    void Upload(RenderInterface* render);
    TextureHandle PageTexture(int page) const;
    void ReleaseTextures(RenderInterface* render);

private:
    friend class FontFaceSize;

    struct Face {
        FT_FaceRec_* face = nullptr;
        std::string family;
        int weight = 400;
        bool fallback = false;
        std::vector<byte> owned;
        std::unordered_map<int, std::unique_ptr<FontFaceSize>> sizes;
    };

    struct Page {
        std::vector<byte> pixels = std::vector<byte>(kPageSize * kPageSize * 4);
        int cursor_x = 0;
        int cursor_y = 0;
        int row_height = 0;
        bool dirty = false;
        TextureHandle texture = 0;
    };

    // Rasterises the face's glyph into a page.
    Glyph rasterise(FT_FaceRec_* face, unsigned glyph_index, int pixel_size);
    FontFaceSize& sizeOf(Face& face, int pixel_size);

    FT_LibraryRec_* library_ = nullptr;
    std::vector<std::unique_ptr<Face>> faces_;
    std::vector<Page> pages_;
    std::set<std::string> missing_logged_;
};

}  // namespace uidoc
