#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "ui/Component.h"
#include "ui/MenuTab.h"

namespace psx::ui {

// The tab strip: its tab elements in document order, the current one
// marked "selected"; selecting wraps around at both ends and tells the menu.
class MenuTabBar : public Component {
public:
    MenuTabBar(uidoc::Element* element, std::function<void(int)> on_select);

    // Nothing without tabs.
    void select(int index);

    int current() const { return current_; }
    int tab_count() const { return static_cast<int>(tabs_.size()); }

private:
    std::vector<MenuTab*> tabs_;
    std::function<void(int)> on_select_;
    std::int32_t current_ = 0;
};

}  // namespace psx::ui
