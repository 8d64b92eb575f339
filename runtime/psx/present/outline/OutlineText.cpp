/*
 * Gives OutlineText its constructors and passes each drawn record to the builder, which owns the
 * field worker and the atlas. The atlas is reported only once its generation has left zero, that
 * is after the builder first changed it. The pad's face colour for each atlas button slot is
 * turned into a 15-bit colour.
 */
#include "psx/present/outline/OutlineText.h"

#include "psx/input/GlyphSet.h"
#include "psx/present/outline/FieldGenerator.h"
#include "psx/present/outline/OutlineTextBuilder.h"

namespace psx::present {
namespace {

// GlyphSet::faceColour: 0x01BBGGRR when the pad has a face colour for the button.
constexpr std::uint32_t kHasFaceColour = 1u << 24;

// The top five bits of one byte of a face colour.
std::uint16_t fiveBits(std::uint32_t colour, int byte) {
    // Shifting by 8·byte + 3 keeps the top five of eight bits: 0xFF gives 31, 0x80 gives 16.
    return static_cast<std::uint16_t>((colour >> (8 * byte + 3)) & 31);
}

}  // namespace

OutlineText::OutlineText() : OutlineText(std::make_unique<FieldGenerator>()) {}

OutlineText::OutlineText(std::unique_ptr<FieldMaker> generator)
    : builder_(std::make_unique<Builder>(std::move(generator))) {}

OutlineText::~OutlineText() = default;

const OutlineAtlas* OutlineText::atlas() const {
    const OutlineAtlas& atlas = builder_->atlas();
    // The builder bumps the generation on each change, so zero means nothing was landed or read
    // yet.
    return atlas.generation == 0 ? nullptr : &atlas;
}

void OutlineText::drew(std::span<const OutlineFont> fonts, const GlyphMarks& marks, std::span<const std::uint16_t> vram,
                       const psx::input::GlyphSet& glyphSet) {
    builder_->drew(fonts, marks, vram, glyphSet);
}

std::array<std::uint16_t, kMaxOutlineButtons> buttonFaceColours(const OutlineAtlas& atlas,
                                                                const psx::input::GlyphSet& glyphSet) {
    std::array<std::uint16_t, kMaxOutlineButtons> faces{};
    for (std::size_t slot = 0; slot < faces.size(); ++slot) {
        // Empty slots, button 0, are not asked for and keep colour 0.
        const std::uint32_t colour = atlas.buttons[slot] != 0 ? glyphSet.faceColour(atlas.buttons[slot]) : 0;
        if ((colour & kHasFaceColour) != 0) {
            // Red goes to bits 0-4, green to 5-9 and blue to 10-14: 0x01FF0000, full blue, gives
            // 0x7C00.
            faces[slot] =
                static_cast<std::uint16_t>(fiveBits(colour, 0) | fiveBits(colour, 1) << 5 | fiveBits(colour, 2) << 10);
        }
    }
    return faces;
}

}  // namespace psx::present
