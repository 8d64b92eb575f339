#pragma once

#include <functional>
#include <memory>
#include <string>

#include "ui/Component.h"
#include "ui/RowBinding.h"

namespace psx::ui {

// One select-button row of a pane: its label in the key child, its live
// value in the value child, and the binding that says what it changes.
// A row without binding is focusable and does nothing.
class MenuRow : public Component {
public:
    MenuRow(uidoc::Element* element, std::unique_ptr<RowBinding> binding, std::function<void(MenuRow&)> on_click);

    // Writes the binding's value text, when it has one, into the value child.
    void update() override;
    // Steps the binding, then shows the new value at once.
    void step(int dir);
    // One line for the menu dump: kind="attribute" "key" = "value", marked
    // when the row has no binding.
    std::string describe() const;

    RowBinding* binding() const { return binding_.get(); }

private:
    std::unique_ptr<RowBinding> binding_;
    std::function<void(MenuRow&)> on_click_;
    uidoc::Element* value_;
};

}  // namespace psx::ui
