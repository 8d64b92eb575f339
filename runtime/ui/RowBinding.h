#pragma once

#include <string>

namespace psx::ui {

// What one menu row changes: a user setting toggle, a title integer setting,
// an action, or one of the debug tab's kinds. The row asks it once, when the
// pane is built, whether the row exists at all, then for its value text on
// every update and to step on activation (+1) or from the arrows.
class RowBinding {
public:
    virtual ~RowBinding() = default;
    virtual bool available() const { return true; }
    // Fills out and answers true when the row shows a value.
    virtual bool text(std::string& /*out*/) const { return false; }
    virtual void step(int dir) = 0;
    // Left and right step the row (true) or switch tabs (false).
    virtual bool steps_with_arrows() const { return false; }
};

}  // namespace psx::ui
