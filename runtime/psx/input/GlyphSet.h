#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace psx::input {

// The family of button prompts the player's last-used device calls for.
enum class PadFamily : std::uint8_t {
    keyboard = 0,
    xbox = 1,
    playstation = 2,
    nintendo = 3
};

std::string_view padFamilyName(PadFamily family);

// Follows which device the player used last and answers which prompt glyph
// (a code point of the prompt font) and face colour stand for each console
// pad button. Renderers watch the generation to notice a change.
class GlyphSet {
public:
    void noteKeyboard();
    void noteGamepad(int sdlType);
    void setFamily(PadFamily family, int sdlType);

    // For one button bit; none when the family has no glyph for it.
    std::optional<char32_t> glyph(std::uint16_t mask) const;
    // 0x01BBGGRR for the face buttons of an Xbox-style pad, 0 otherwise.
    std::uint32_t faceColour(std::uint16_t mask) const;

    PadFamily family() const { return family_; }
    int sdlType() const { return sdlType_; }
    std::uint32_t generation() const { return generation_; }

private:
    std::optional<char32_t> keyboardGlyph(std::uint16_t mask) const;
    std::optional<char32_t> gamepadGlyph(std::uint16_t mask) const;

    PadFamily family_ = PadFamily::keyboard;
    int sdlType_ = 0;
    std::uint32_t generation_ = 0;
};

}  // namespace psx::input
