/*
 * A row wraps one select-button element, its optional RowBinding and a click callback. The value
 * child is looked up once at construction; update asks the binding for text and writes it there,
 * and step applies a binding step and then updates at once so the new value appears in the same
 * frame. describe builds the dump line from the first of the action, toggle or adjust attributes
 * that has text.
 */
#include "ui/MenuRow.h"

#include <fmt/format.h>

#include "ui/RmlText.h"
#include "uidoc/Element.h"
#include "uidoc/StringUtilities.h"

namespace psx::ui {

namespace {

// The decoded text of the row's first child element of the tag, or empty.
std::string childText(uidoc::Element& row, const char* tag) {
    const uidoc::Element* child = row.QuerySelector(tag);
    return child != nullptr ? uidoc::StringUtilities::DecodeRml(child->GetInnerRML()) : std::string();
}

}  // namespace

MenuRow::MenuRow(uidoc::Element* element, std::unique_ptr<RowBinding> binding, std::function<void(MenuRow&)> on_click)
    : Component(element),
      binding_(std::move(binding)),
      on_click_(std::move(on_click)),
      value_(element != nullptr ? element->QuerySelector("value") : nullptr) {
    listen(nullptr, uidoc::EventId::Click, [this](uidoc::Event&) {
        if (on_click_) {
            on_click_(*this);
        }
    });
}

void MenuRow::update() {
    std::string text;
    // When the binding returns false the value child keeps its previous text.
    if (binding_ && binding_->text(text)) {
        set_text(value_, text);
    }
    Component::update();
}

void MenuRow::step(int dir) {
    if (binding_) {
        binding_->step(dir);
    }
    update();
}

std::string MenuRow::describe() const {
    if (element_ == nullptr) {
        return "<no element>";
    }
    // INERT stays the kind when none of the three attributes has text; the loop order decides
    // which wins when several are set.
    std::string kind = "INERT";
    std::string attribute;
    for (const char* name : {"action", "toggle", "adjust"}) {
        attribute = rmlAttributeText(*element_, name, "");
        if (!attribute.empty()) {
            kind = name;
            break;
        }
    }
    std::string line = fmt::format("{}=\"{}\" \"{}\" = \"{}\"", kind, attribute, childText(*element_, "key"),
                                   childText(*element_, "value"));
    if (!binding_) {
        line += "   <-- NO BINDING (inert)";
    }
    return line;
}

}  // namespace psx::ui
