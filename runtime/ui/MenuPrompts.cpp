/*
 * Binds each glyph element to the PSX button named by its button attribute, then writes that
 * button's glyph from the GlyphSet as UTF-8 text, or empty text when the set has none. Redrawing
 * is keyed on the GlyphSet's generation: the first update always draws, later ones only when the
 * generation has changed.
 */
#include "ui/MenuPrompts.h"

#include "keplin/log.h"
#include "psx/input/GlyphSet.h"
#include "psx/input/bindings.h"
#include "ui/RmlText.h"
#include "uidoc/Element.h"
#include "uidoc/StringUtilities.h"

namespace psx::ui {

MenuPrompts::MenuPrompts(uidoc::Element* element, const psx::input::GlyphSet* glyphs)
    : Component(element), glyphs_(glyphs) {
    if (element == nullptr) {
        return;
    }
    std::vector<uidoc::Element*> found;
    element->GetElementsByTagName(found, "glyph");
    for (uidoc::Element* glyph : found) {
        const std::string name = rmlAttributeText(*glyph, "button", "");
        // buttonNamed gives zero for a name it does not know; such elements are logged and left
        // out of prompts_.
        if (const std::uint16_t button = psx::input::buttonNamed(name)) {
            prompts_.push_back({glyph, button});
        } else {
            keplin::error("rmlui", "menu prompt button=\"{}\" names no PSX button; it shows nothing", name);
        }
    }
}

void MenuPrompts::update() {
    if (glyphs_ == nullptr || (drawn_ && glyphs_->generation() == generation_)) {
        return;
    }
    drawn_ = true;
    generation_ = glyphs_->generation();
    for (const Prompt& prompt : prompts_) {
        const std::optional<char32_t> glyph = glyphs_->glyph(prompt.button);
        set_text(prompt.element, glyph ? uidoc::StringUtilities::ToUTF8(*glyph) : std::string());
    }
}

}  // namespace psx::ui
