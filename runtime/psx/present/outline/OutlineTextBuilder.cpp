/*
 * Builds the outline atlas from the title's fonts. It has two images: a field image, where each
 * glyph cell gets a tile of distance-field texels, and an index image, where each bitmap texel
 * holds the fill and outline palette indices, a button slot and the place of its glyph's field
 * tile. Each drew call checks the stored layout against the fonts, lands fields the worker
 * finished and re-reads the marked fonts' bitmaps from VRAM. A font whose bitmaps or characters
 * changed is cleared and redrawn, queueing jobs for the fields it lacks. A layout change bumps the
 * epoch so that old jobs and results are dropped.
 */
#include "psx/present/outline/OutlineTextBuilder.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <utility>

#include "keplin/fatal.h"
#include "keplin/log.h"
#include "psx/input/GlyphSet.h"

namespace psx::present {
namespace {

constinit const keplin::Channel kOutline{"outline"};

constexpr std::size_t kRgba = 4;
// A tile's field and its one-texel border on every side.
constexpr int kTileBorder = 1;
// Index-image texels per bitmap texel: the marks, then the field's place.
constexpr int kIndexTexels = 2;
// Written in byte 3 of every texel writeIndices fills; areas draw clears keep 0 there.
constexpr std::uint8_t kMarked = 255;
constexpr int kFifteenBit = 2;
// Palette indices the index image can hold.
constexpr int kIndexValues = 256;

// Texels of the font's depth per halfword, as a shift.
int texelShift(const OutlineFont& font) { return 2 - font.depth; }

// The glyph's field face: button glyphs are drawn from the prompt font.
std::uint8_t faceOf(const OutlineFontGlyph& glyph) { return glyph.button != 0 ? FieldKey::kPromptFace : glyph.face; }

// Face 2 reads a fixed prompt font asset, face 1 the second file, and every other face the first
// file.
const char* fileOf(const OutlineFont& font, std::uint8_t face) {
    switch (face) {
        case FieldKey::kPromptFace:
            return "promptfont.ttf";
        case 1:
            return font.secondFile;
        default:
            return font.file;
    }
}

// The character a glyph is to show now: a button glyph follows the player's
// pad, and keeps its bitmap on a PlayStation pad when it was drawn for one.
std::int32_t keyCode(const OutlineFontGlyph& glyph, const psx::input::GlyphSet& glyphSet) {
    if (glyph.button == 0) {
        return static_cast<std::int32_t>(glyph.codePoint);
    }
    if (glyph.nativeOnPlayStation && glyphSet.family() == psx::input::PadFamily::playstation) {
        // Key 0 makes draw skip the glyph, so it keeps its bitmap.
        return 0;
    }
    // A button the glyph set has no character for also yields 0 and keeps its bitmap.
    return static_cast<std::int32_t>(glyphSet.glyph(glyph.button).value_or(0));
}

// The most frequent of a row's chosen texel values, the smallest on a tie; 0 when none is chosen.
template <typename Chosen>
int mostFrequent(const BitmapGlyph& bitmap, int row, Chosen chosen) {
    std::array<int, kIndexValues> counts{};
    for (int column = 0; column < bitmap.width; ++column) {
        const int value = bitmap.at(column, row);
        // Value 0 and values past 255 are never counted.
        if (value > 0 && value < kIndexValues && chosen(value)) {
            ++counts[value];
        }
    }
    int best = 0;
    for (int value = 1; value < kIndexValues; ++value) {
        // Strict > keeps the lower value on a tie, and counts[0] stays 0 so one hit suffices:
        // counts of 3 for both 5 and 7 give 5.
        if (counts[value] > counts[best]) {
            best = value;
        }
    }
    return best;
}

// Rows without an index take the nearest row's that has one, the upper one
// on a tie of distance, as the rows were before any was filled.
std::vector<int> spreadToEmptyRows(const std::vector<int>& rows) {
    std::vector<int> spread = rows;
    const int count = static_cast<int>(rows.size());
    for (int row = 0; row < count; ++row) {
        // Reads rows, not spread, so a filled row is never a source; at each distance the row
        // above is tried first. Rows [0,3,0,0,6] give [3,3,3,6,6], and all-zero rows stay zero.
        for (int distance = 1; spread[row] == 0 && distance < count; ++distance) {
            if (row - distance >= 0 && rows[row - distance] != 0) {
                spread[row] = rows[row - distance];
            } else if (row + distance < count && rows[row + distance] != 0) {
                spread[row] = rows[row + distance];
            }
        }
    }
    return spread;
}

}  // namespace

// Constructing the worker starts its thread.
OutlineText::Builder::Builder(std::unique_ptr<FieldMaker> generator) : worker_(std::move(generator)) {}

void OutlineText::Builder::drew(std::span<const OutlineFont> fonts, const GlyphMarks& marks,
                                std::span<const std::uint16_t> vram, const psx::input::GlyphSet& glyphSet) {
    if (fonts.size() > kMaxOutlineFonts) {
        keplin::fatal(kOutline, "a title names {} fonts, more than {}", fonts.size(), kMaxOutlineFonts);
    }
    // Any change to a font's origin, depth, cell count or cell rectangles rebuilds the whole
    // atlas.
    if (!laidOut(fonts)) {
        fontPlaces_.clear();
        for (const OutlineFont& font : fonts) {
            FontPlaces& places = fontPlaces_.emplace_back(FontPlaces{font.vramX, font.vramY, font.depth, {}});
            for (const OutlineFontGlyph& glyph : font.glyphs) {
                places.cells.push_back({glyph.x, glyph.y, glyph.width, glyph.height});
            }
        }
        // Discards every font's tiles, bitmaps, keys, landed fields and pending entries.
        fonts_ = {};
        ++epoch_;
        // Queued jobs of older epochs are erased here; results already made still come back with
        // the old epoch, and land skips them.
        worker_.dropStale(epoch_);
        layout(fonts);
    }
    // Landing runs on every call, even when no font was drawn this record.
    bool changed = land(fonts);
    for (std::size_t font = 0; font < fonts.size(); ++font) {
        // A font none of whose glyphs this record drew is neither re-read nor redrawn.
        if (std::ranges::find(marks[font], true) == marks[font].end()) {
            continue;
        }
        // read is true only when the font's bitmaps or key codes changed; draw then clears and
        // refills the font's parts of both images.
        if (read(font, fonts[font], marks[font], vram, glyphSet)) {
            changed = true;
            draw(font, fonts[font]);
        }
    }
    if (changed) {
        // The counters describe the changes since the previous generation and restart here.
        ++atlas_.generation;
        keplin::info(kOutline, "atlas {}: {} fonts, {} fields landed, {} asked", atlas_.generation, fonts.size(),
                     landedCount_, askedCount_);
        landedCount_ = 0;
        askedCount_ = 0;
    }
}

bool OutlineText::Builder::laidOut(std::span<const OutlineFont> fonts) const {
    if (fontPlaces_.size() != fonts.size()) {
        return false;
    }
    for (std::size_t font = 0; font < fonts.size(); ++font) {
        const OutlineFont& declared = fonts[font];
        const FontPlaces& places = fontPlaces_[font];
        if (places.vramX != declared.vramX || places.vramY != declared.vramY || places.depth != declared.depth ||
            places.cells.size() != declared.glyphs.size()) {
            return false;
        }
        for (std::size_t glyph = 0; glyph < places.cells.size(); ++glyph) {
            const OutlineFontGlyph& cell = declared.glyphs[glyph];
            if (places.cells[glyph] != Cell{cell.x, cell.y, cell.width, cell.height}) {
                return false;
            }
        }
    }
    return true;
}

void OutlineText::Builder::layout(std::span<const OutlineFont> fonts) {
    // The generation survives the reset so it only grows and atlas() does not fall back to null.
    const std::uint64_t generation = atlas_.generation;
    atlas_ = OutlineAtlas{};
    atlas_.generation = generation;
    atlas_.fieldWidth = kOutlineFieldWidth;

    // The shelf packer runs on across fonts.
    int cursor = 0;
    int shelfTop = 0;
    int shelfHeight = 0;
    std::size_t buttons = 0;
    for (std::size_t font = 0; font < fonts.size(); ++font) {
        const OutlineFont& declared = fonts[font];
        // Depth outside 0..2 is fatal; depth 2 only warns, since its fields are still made but get
        // no indices.
        if (declared.depth < 0 || declared.depth > kFifteenBit) {
            keplin::fatal(kOutline, "font {} has texel depth {}, not 0, 1 or 2", font, declared.depth);
        }
        if (declared.depth == kFifteenBit) {
            keplin::warn(kOutline,
                         "font {} ({}) has fifteen-bit texels, which the index map cannot name; its glyphs "
                         "keep their bitmaps",
                         font, declared.file);
        }

        OutlineAtlas::Place& place = atlas_.places[font];
        if (!declared.glyphs.empty()) {
            int minX = declared.glyphs[0].x;
            int minY = declared.glyphs[0].y;
            // maxX and maxY start at 0 while the minima start at the first cell, so cells of zero
            // size leave the place at its reset default.
            int maxX = 0;
            int maxY = 0;
            for (const OutlineFontGlyph& glyph : declared.glyphs) {
                minX = std::min<int>(minX, glyph.x);
                minY = std::min<int>(minY, glyph.y);
                maxX = std::max(maxX, glyph.x + glyph.width);
                maxY = std::max(maxY, glyph.y + glyph.height);
            }
            if (minX < maxX && minY < maxY) {
                // x is counted in the font's texels from VRAM column 0: a four-bit font at
                // halfword 640 with its first cell at x 0 starts at 2560.
                place = {minX + (declared.vramX << texelShift(declared)), minY + declared.vramY, maxX - minX,
                         maxY - minY, 0};
            }
        }
        // Each font's rows are stacked under the previous font's in the index image, which is as
        // wide as the widest font.
        place.rowOffset = atlas_.indexHeight;
        atlas_.indexHeight += place.height;
        atlas_.indexWidth = std::max(atlas_.indexWidth, place.width);

        // Starts empty, since drew reset fonts_ before calling layout.
        std::vector<Tile>& tiles = fonts_[font].tiles;
        for (std::size_t glyph = 0; glyph < declared.glyphs.size(); ++glyph) {
            const OutlineFontGlyph& cell = declared.glyphs[glyph];
            // At four field texels per bitmap texel, a cell 8 wide takes 4·8 + 2 = 34 field
            // texels: its field and a border texel on each side.
            const int tileWidth = kOutlineFieldScale * cell.width + 2 * kTileBorder;
            const int tileHeight = kOutlineFieldScale * cell.height + 2 * kTileBorder;
            if (tileWidth > kOutlineFieldWidth) {
                keplin::fatal(kOutline, "glyph {} of font {} is {} texels wide, more than a field atlas row holds ({})",
                              glyph, font, cell.width, (kOutlineFieldWidth - 2 * kTileBorder) / kOutlineFieldScale);
            }
            // A tile that would pass the row's end opens a new shelf below the tallest tile of the
            // current one.
            if (cursor + tileWidth > kOutlineFieldWidth) {
                shelfTop += shelfHeight;
                cursor = 0;
                shelfHeight = 0;
            }
            // The stored position is the field's corner inside its border.
            tiles.push_back({cursor + kTileBorder, shelfTop + kTileBorder});
            shelfHeight = std::max(shelfHeight, tileHeight);
            cursor += tileWidth;
        }

        for (const OutlineFontGlyph& glyph : declared.glyphs) {
            // buttonSlot finds buttons already stored, so each button takes one slot, in
            // first-seen order across fonts.
            if (glyph.button == 0 || buttonSlot(glyph.button) != 0) {
                continue;
            }
            if (buttons == atlas_.buttons.size()) {
                keplin::fatal(kOutline, "fonts name more than {} buttons", kMaxOutlineButtons);
            }
            atlas_.buttons[buttons++] = glyph.button;
        }
    }

    atlas_.fieldHeight = shelfTop + shelfHeight;
    // The index image is two texels wide per bitmap texel, so its width is checked doubled.
    if (atlas_.fieldHeight > kMaxFieldSide || kIndexTexels * atlas_.indexWidth > kMaxFieldSide ||
        atlas_.indexHeight > kMaxFieldSide) {
        keplin::fatal(kOutline, "fonts need a {}x{} field atlas and a {}x{} index map, past {} a side",
                      atlas_.fieldWidth, atlas_.fieldHeight, kIndexTexels * atlas_.indexWidth, atlas_.indexHeight,
                      kMaxFieldSide);
    }
    // Both images start zeroed: no field and no marked texel until place writes them.
    atlas_.fieldPixels.assign(std::size_t(atlas_.fieldWidth) * atlas_.fieldHeight * kRgba, 0);
    atlas_.indexPixels.assign(std::size_t(kIndexTexels) * atlas_.indexWidth * atlas_.indexHeight * kRgba, 0);
}

bool OutlineText::Builder::land(std::span<const OutlineFont> fonts) {
    std::vector<FieldResult> results;
    try {
        // take rethrows a failure the worker stored; any failure ends the process here.
        results = worker_.take();
    } catch (const std::exception& failure) {
        keplin::fatal(kOutline, "outline field worker failed: {}", failure.what());
    } catch (...) {
        keplin::fatal(kOutline, "outline field worker failed: {}", "an exception of no known type");
    }
    bool kept = false;
    for (FieldResult& result : results) {
        // Results of an older layout, or naming a font or glyph past the current list, are
        // dropped.
        if (result.epoch != epoch_ || result.font >= fonts.size() || result.glyph >= fonts[result.font].glyphs.size()) {
            continue;
        }
        FontState& state = fonts_[result.font];
        const std::size_t glyph = result.glyph;
        const auto pending = state.pending.find(glyph);
        // Cleared only for the same key: if the glyph was asked again with another key, that job
        // is still in flight and stays pending.
        if (pending != state.pending.end() && pending->second == result.key) {
            state.pending.erase(pending);
        }
        // Kept only while the font has been read, the glyph has ink and a character, and its
        // current key still equals the result's.
        if (!state.stored || state.bitmaps[glyph].inkless() || state.keys[glyph] == 0 ||
            currentKey(result.font, fonts[result.font], glyph) != result.key) {
            continue;
        }
        // An empty field is stored too, so the glyph is not asked again and keeps its bitmap, but
        // it is not counted as landed.
        if (!result.pixels.empty()) {
            ++landedCount_;
        }
        const GlyphField& field = state.landed[glyph] = GlyphField{result.key, std::move(result.pixels)};
        place(result.font, fonts[result.font], glyph, field);
        kept = true;
    }
    return kept;
}

bool OutlineText::Builder::read(std::size_t font, const OutlineFont& declared, const std::vector<bool>& marks,
                                std::span<const std::uint16_t> vram, const psx::input::GlyphSet& glyphSet) {
    FontState& state = fonts_[font];
    const std::size_t count = declared.glyphs.size();
    // seen only gains glyphs within a layout, so a glyph drawn once is re-read from VRAM on each
    // later read of its font.
    state.seen.resize(count);
    for (std::size_t glyph = 0; glyph < std::min(count, marks.size()); ++glyph) {
        if (marks[glyph]) {
            state.seen[glyph] = true;
        }
    }
    std::vector<BitmapGlyph> bitmaps(count);
    std::vector<std::int32_t> keys(count, 0);
    for (std::size_t glyph = 0; glyph < count; ++glyph) {
        if (state.seen[glyph]) {
            // Unseen glyphs keep a default bitmap and key 0, which draw skips.
            bitmaps[glyph] = readBitmapGlyph(declared, declared.glyphs[glyph], vram);
            keys[glyph] = keyCode(declared.glyphs[glyph], glyphSet);
        }
    }
    // An unchanged font reports false, sparing draw a clear and rebuild.
    if (state.stored && keys == state.keys && bitmaps == state.bitmaps) {
        return false;
    }
    state.bitmaps = std::move(bitmaps);
    state.keys = std::move(keys);
    state.stored = true;
    return true;
}

void OutlineText::Builder::draw(std::size_t font, const OutlineFont& declared) {
    FontState& state = fonts_[font];
    const OutlineAtlas::Place& rows = atlas_.places[font];
    const std::size_t indexStride = std::size_t(kIndexTexels) * atlas_.indexWidth * kRgba;
    // Clears the font's block of index rows, both texels of each bitmap texel, before any glyph is
    // written back.
    for (int row = rows.rowOffset; row < rows.rowOffset + rows.height; ++row) {
        std::memset(&atlas_.indexPixels[row * indexStride], 0, std::size_t(kIndexTexels) * rows.width * kRgba);
    }
    const std::size_t fieldStride = std::size_t(atlas_.fieldWidth) * kRgba;
    for (std::size_t glyph = 0; glyph < declared.glyphs.size(); ++glyph) {
        const OutlineFontGlyph& cell = declared.glyphs[glyph];
        const Tile& tile = state.tiles[glyph];
        // Each tile is cleared with its border, so a glyph without a field leaves no texels
        // behind.
        const std::size_t bytes = std::size_t(kOutlineFieldScale * cell.width + 2 * kTileBorder) * kRgba;
        for (int row = 0; row < kOutlineFieldScale * cell.height + 2 * kTileBorder; ++row) {
            std::memset(&atlas_.fieldPixels[(tile.y - kTileBorder + row) * fieldStride +
                                            std::size_t(tile.x - kTileBorder) * kRgba],
                        0, bytes);
        }
    }

    for (std::size_t glyph = 0; glyph < declared.glyphs.size(); ++glyph) {
        // Glyphs with no ink or no character stay cleared and are drawn from their bitmaps.
        if (state.bitmaps[glyph].inkless() || state.keys[glyph] == 0) {
            continue;
        }
        const FieldKey key = currentKey(font, declared, glyph);
        const auto landed = state.landed.find(glyph);
        // A field landed for the current key is placed again at once, since the clear above erased
        // it.
        if (landed != state.landed.end() && landed->second.key == key) {
            place(font, declared, glyph, landed->second);
            continue;
        }
        const auto pending = state.pending.find(glyph);
        // A job for the same key is still running; asking again would only duplicate it.
        if (pending != state.pending.end() && pending->second == key) {
            continue;  // in flight
        }
        // Recorded before queueing, so a later draw of this font sees the job as in flight.
        state.pending[glyph] = key;
        const OutlineFontGlyph& cell = declared.glyphs[glyph];
        // Only face 0 takes the font's weight; face 1 and the prompt face go at weight 0, the
        // file's default.
        worker_.queue(FieldJob{
            .epoch = epoch_,
            .font = font,
            .glyph = glyph,
            .key = key,
            .file = fileOf(declared, key.face),
            .weight = key.face == 0 ? declared.weight : 0,
            .proportional = declared.proportional,
            .outlineOffsetX = declared.outlineOffsetX,
            .outlineOffsetY = declared.outlineOffsetY,
            .x = cell.x,
            .y = cell.y,
            .width = cell.width,
            .height = cell.height,
        });
        ++askedCount_;
    }
}

void OutlineText::Builder::place(std::size_t font, const OutlineFont& declared, std::size_t glyph,
                                 const GlyphField& field) {
    // Fields of fifteen-bit fonts are copied but get no index texels, so nothing points at them.
    if (field.pixels.empty()) {
        return;  // the glyph keeps its bitmap
    }
    copyField(fonts_[font].tiles[glyph], declared.glyphs[glyph], field.pixels);
    if (declared.depth != kFifteenBit) {
        writeIndices(font, declared, glyph);
    }
}

void OutlineText::Builder::copyField(const Tile& tile, const OutlineFontGlyph& glyph,
                                     const std::vector<std::uint8_t>& pixels) {
    const int width = kOutlineFieldScale * glyph.width;
    const int height = kOutlineFieldScale * glyph.height;
    const std::size_t fieldStride = std::size_t(atlas_.fieldWidth) * kRgba;
    // The border repeats the nearest edge texel, so that sampling between
    // the edge and the border blends nothing from a neighbouring tile.
    for (int row = -kTileBorder; row < height + kTileBorder; ++row) {
        // Border rows repeat the edge rows: a field 32 rows tall writes rows -1..32 from rows
        // 0..31.
        const int from = std::clamp(row, 0, height - 1);
        std::uint8_t* out = &atlas_.fieldPixels[(tile.y + row) * fieldStride + std::size_t(tile.x) * kRgba];
        const std::uint8_t* in = &pixels[std::size_t(from) * width * kRgba];
        std::memcpy(out, in, std::size_t(width) * kRgba);
        // The left border texel repeats the row's first texel, the right one its last.
        std::memcpy(out - kRgba, in, kRgba);
        std::memcpy(out + std::size_t(width) * kRgba, in + std::size_t(width - 1) * kRgba, kRgba);
    }
}

void OutlineText::Builder::writeIndices(std::size_t font, const OutlineFont& declared, std::size_t glyph) {
    const BitmapGlyph& bitmap = fonts_[font].bitmaps[glyph];
    const OutlineFontGlyph& cell = declared.glyphs[glyph];
    const Tile& tile = fonts_[font].tiles[glyph];
    std::vector<int> fill(cell.height, 0);
    std::vector<int> outline(cell.height, 0);
    for (int row = 0; row < cell.height; ++row) {
        // Per bitmap row, the commonest ink value becomes the fill index and, for outlined glyphs,
        // the commonest outline value the outline index; empty rows then take the nearest row's.
        fill[row] = mostFrequent(bitmap, row, [&](int value) { return isInk(declared, bitmap, value); });
        if (bitmap.outlined) {
            outline[row] = mostFrequent(bitmap, row, [&](int value) { return isOutlineIndex(declared, value); });
        }
    }
    fill = spreadToEmptyRows(fill);
    outline = spreadToEmptyRows(outline);

    const OutlineAtlas::Place& place = atlas_.places[font];
    // These undo the place's origin, so cell.x - firstColumn and cell.y - firstRow locate the
    // glyph inside its font's block.
    const int firstColumn = place.x - (declared.vramX << texelShift(declared));
    const int firstRow = place.y - declared.vramY;
    const std::uint8_t slot = buttonSlot(cell.button);
    const std::size_t indexStride = std::size_t(kIndexTexels) * atlas_.indexWidth * kRgba;
    for (int row = 0; row < cell.height; ++row) {
        std::uint8_t* line = &atlas_.indexPixels[std::size_t(place.rowOffset + cell.y - firstRow + row) * indexStride];
        const int fieldY = tile.y + kOutlineFieldScale * row;
        for (int column = 0; column < cell.width; ++column) {
            const int fieldX = tile.x + kOutlineFieldScale * column;
            // Each bitmap texel takes two RGBA texels, 8 bytes: marks, then the field's place.
            std::uint8_t* marks = &line[std::size_t(kIndexTexels) * (cell.x - firstColumn + column) * kRgba];
            marks[0] = static_cast<std::uint8_t>(fill[row]);
            marks[1] = static_cast<std::uint8_t>(outline[row]);
            marks[2] = slot;
            marks[3] = kMarked;
            // The field position of this texel's first field texel, low byte first: fieldX 300
            // writes 44 and 1.
            marks[4] = static_cast<std::uint8_t>(fieldX);
            marks[5] = static_cast<std::uint8_t>(fieldX >> 8);
            marks[6] = static_cast<std::uint8_t>(fieldY);
            marks[7] = static_cast<std::uint8_t>(fieldY >> 8);
        }
    }
}

// Joins the character chosen now with the face, the bitmap's ink box and its outline flag, so a
// change to any of them asks for a new field.
FieldKey OutlineText::Builder::currentKey(std::size_t font, const OutlineFont& declared, std::size_t glyph) const {
    const BitmapGlyph& bitmap = fonts_[font].bitmaps[glyph];
    return FieldKey{
        .codePoint = fonts_[font].keys[glyph],
        .face = faceOf(declared.glyphs[glyph]),
        .inkX0 = bitmap.inkX0,
        .inkY0 = bitmap.inkY0,
        .inkX1 = bitmap.inkX1,
        .inkY1 = bitmap.inkY1,
        .outlined = bitmap.outlined,
    };
}

// Slots count from 1 in the order layout stored the buttons; 0 means no button, or one not stored.
std::uint8_t OutlineText::Builder::buttonSlot(std::uint16_t button) const {
    if (button == 0) {
        return 0;
    }
    const auto found = std::ranges::find(atlas_.buttons, button);
    return found == atlas_.buttons.end() ? 0 : static_cast<std::uint8_t>(found - atlas_.buttons.begin() + 1);
}

}  // namespace psx::present
