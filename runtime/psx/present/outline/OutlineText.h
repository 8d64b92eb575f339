#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "psx/present/OutlineAtlas.h"
#include "psx/present/outline/OutlineFont.h"

namespace psx::input {
class GlyphSet;
}

namespace psx::present {

class FieldMaker;

// Per font, which of its glyphs a record drew.
using GlyphMarks = std::array<std::vector<bool>, kMaxOutlineFonts>;

// The title's outline text: the glyphs of its bitmap fonts replaced, texel
// for texel, by distance fields of the same characters, so that text stays
// sharp at any internal scale. Fields are made off the main thread; until a
// glyph's field lands the glyph is drawn from its bitmap. Idle for a title
// that declares no fonts.
class OutlineText {
public:
    class Builder;

    // Starts the field worker's thread.
    OutlineText();
    // The same over another maker of fields.
    explicit OutlineText(std::unique_ptr<FieldMaker> generator);
    // Stops and joins the worker.
    ~OutlineText();
    OutlineText(const OutlineText&) = delete;
    OutlineText& operator=(const OutlineText&) = delete;

    // Null until a field has landed or a font's bitmaps were first read.
    const OutlineAtlas* atlas() const;
    // A record drew the marked glyphs: lands finished fields, reads the
    // drawn fonts' glyphs from VRAM and asks the fields they lack.
    void drew(std::span<const OutlineFont> fonts, const GlyphMarks& marks, std::span<const std::uint16_t> vram,
              const psx::input::GlyphSet& glyphSet);

    const Builder& builder() const { return *builder_; }

private:
    std::unique_ptr<Builder> builder_;
};

// The face colour of each atlas button on the pad in use, as 15-bit colours
// (red in bits 0-4); 0 where the pad has none.
std::array<std::uint16_t, kMaxOutlineButtons> buttonFaceColours(const OutlineAtlas& atlas,
                                                                const psx::input::GlyphSet& glyphSet);

}  // namespace psx::present
