/*
 * Replaces a text node's string, marking its geometry and layout dirty only when the new string
 * differs.
 */
#include "uidoc/ElementText.h"

namespace uidoc {

ElementText::ElementText(std::string text) : Element("#text"), text_(std::move(text)) {}

void ElementText::SetText(std::string text) {
    if (text != text_) {
        text_ = std::move(text);
        DirtyGeometry();
        DirtyLayout();
    }
}

}  // namespace uidoc
