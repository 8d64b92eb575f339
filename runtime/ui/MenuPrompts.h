#pragma once

#include <cstdint>
#include <vector>

#include "ui/Component.h"

namespace psx::input {
class GlyphSet;
}

namespace psx::ui {

// The glyph elements of the menu, each showing one pad button's prompt in
// the prompt font for the input device in use; redrawn only when the
// player switches to a device of another family or pad type.
class MenuPrompts : public Component {
public:
    struct Prompt {
        uidoc::Element* element;
        std::uint16_t button;
    };

    MenuPrompts(uidoc::Element* element, const psx::input::GlyphSet* glyphs);

    void update() override;

    std::size_t prompt_count() const { return prompts_.size(); }

private:
    const psx::input::GlyphSet* glyphs_;
    std::vector<Prompt> prompts_;
    std::uint32_t generation_ = 0;
    bool drawn_ = false;
};

}  // namespace psx::ui
