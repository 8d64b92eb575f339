#pragma once

#include <string>
#include <string_view>

namespace uidoc {
class Element;
}

// The overlay's two text helpers for the menu's markup.
namespace psx::ui {

// The text escaped for use as markup.
std::string rmlTextMarkup(std::string_view text);
// The element's attribute of that name when it has one, else the fallback.
std::string rmlAttributeText(const uidoc::Element& element, const std::string& name, std::string_view fallback);

}  // namespace psx::ui
