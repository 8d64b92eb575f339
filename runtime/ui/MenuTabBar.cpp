#include "ui/MenuTabBar.h"

#include "uidoc/Element.h"

namespace psx::ui {

MenuTabBar::MenuTabBar(uidoc::Element* element, std::function<void(int)> on_select)
    : Component(element), on_select_(std::move(on_select)) {
    if (element == nullptr) {
        return;
    }
    // Each tab's click selects its own index, assigned in document order.
    std::vector<uidoc::Element*> found;
    element->GetElementsByTagName(found, "tab");
    for (uidoc::Element* tab : found) {
        const int index = static_cast<int>(tabs_.size());
        tabs_.push_back(&adopt<MenuTab>(tab, [this, index] { select(index); }));
    }
}

void MenuTabBar::select(int index) {
    const int n = tab_count();
    if (n == 0) {
        return;
    }
    // Wraps both ways: with 4 tabs, index -1 gives (-1 % 4 + 4) % 4 = 3 and index 4 gives 0.
    // on_select_ fires even when the index is already current.
    current_ = (index % n + n) % n;
    for (int i = 0; i < n; ++i) {
        tabs_[static_cast<std::size_t>(i)]->set_selected(i == current_);
    }
    if (on_select_) {
        on_select_(current_);
    }
}

}  // namespace psx::ui
