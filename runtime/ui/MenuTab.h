#pragma once

#include <functional>

#include "ui/Component.h"

namespace psx::ui {

// One tab element of the tab strip; a click on it calls on_click.
class MenuTab : public Component {
public:
    MenuTab(uidoc::Element* element, std::function<void()> on_click);
};

}  // namespace psx::ui
