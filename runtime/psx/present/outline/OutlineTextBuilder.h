#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <span>
#include <vector>

#include "psx/present/OutlineAtlas.h"
#include "psx/present/outline/BitmapGlyph.h"
#include "psx/present/outline/FieldJob.h"
#include "psx/present/outline/FieldWorker.h"
#include "psx/present/outline/OutlineFont.h"
#include "psx/present/outline/OutlineText.h"

namespace psx::present {

// Keeps the outline atlas in step with the title's fonts: lays the atlas out
// for the fonts' cell geometry, reads drawn glyphs from VRAM, asks the field
// worker for every glyph whose field it lacks, and places landed fields.
// Main thread only.
class OutlineText::Builder {
public:
    // The cell geometry the atlas was laid out for.
    struct Cell {
        std::int32_t x = 0;
        std::int32_t y = 0;
        std::int32_t width = 0;
        std::int32_t height = 0;

        friend bool operator==(const Cell&, const Cell&) = default;
    };
    struct FontPlaces {
        std::int32_t vramX = 0;
        std::int32_t vramY = 0;
        std::int32_t depth = 0;
        std::vector<Cell> cells;
    };
    struct GlyphField {
        FieldKey key;
        std::vector<std::uint8_t> pixels;  // empty: the font has no outline for it
    };
    // Where a glyph's field begins in the field image; a one-texel border surrounds it.
    struct Tile {
        std::int32_t x = 0;
        std::int32_t y = 0;
    };
    struct FontState {
        bool stored = false;               // bitmaps and keys hold a reading
        std::vector<BitmapGlyph> bitmaps;  // per glyph
        std::vector<std::int32_t> keys;    // per glyph: the character to show, 0 for none
        std::map<std::size_t, GlyphField> landed;
        std::map<std::size_t, FieldKey> pending;  // asked, not landed
        std::vector<Tile> tiles;
        std::vector<bool> seen;  // marked in some record since the layout
    };

    explicit Builder(std::unique_ptr<FieldMaker> generator);

    void drew(std::span<const OutlineFont> fonts, const GlyphMarks& marks, std::span<const std::uint16_t> vram,
              const psx::input::GlyphSet& glyphSet);

    const OutlineAtlas& atlas() const { return atlas_; }
    const FontState& font(std::size_t index) const { return fonts_[index]; }
    std::uint64_t epoch() const { return epoch_; }
    const FieldWorker& worker() const { return worker_; }

private:
    bool laidOut(std::span<const OutlineFont> fonts) const;
    void layout(std::span<const OutlineFont> fonts);
    bool land(std::span<const OutlineFont> fonts);
    // Reads the seen glyphs of a drawn font; true when they changed.
    bool read(std::size_t font, const OutlineFont& declared, const std::vector<bool>& marks,
              std::span<const std::uint16_t> vram, const psx::input::GlyphSet& glyphSet);
    void draw(std::size_t font, const OutlineFont& declared);
    void place(std::size_t font, const OutlineFont& declared, std::size_t glyph, const GlyphField& field);
    void copyField(const Tile& tile, const OutlineFontGlyph& glyph, const std::vector<std::uint8_t>& pixels);
    void writeIndices(std::size_t font, const OutlineFont& declared, std::size_t glyph);
    // The key a glyph's field would have now.
    FieldKey currentKey(std::size_t font, const OutlineFont& declared, std::size_t glyph) const;
    std::uint8_t buttonSlot(std::uint16_t button) const;

    std::vector<FontPlaces> fontPlaces_;
    std::uint64_t epoch_ = 0;  // counts layouts
    std::array<FontState, kMaxOutlineFonts> fonts_;
    std::int32_t landedCount_ = 0;  // since the last atlas report
    std::int32_t askedCount_ = 0;
    OutlineAtlas atlas_;
    FieldWorker worker_;
};

}  // namespace psx::present
