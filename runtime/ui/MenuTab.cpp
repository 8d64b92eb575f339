/*
 * Turns clicks on a tab element into calls of the given callback; an empty callback is ignored.
 */
#include "ui/MenuTab.h"

namespace psx::ui {

MenuTab::MenuTab(uidoc::Element* element, std::function<void()> on_click) : Component(element) {
    listen(nullptr, uidoc::EventId::Click, [on_click = std::move(on_click)](uidoc::Event&) {
        if (on_click) {
            on_click();
        }
    });
}

}  // namespace psx::ui
