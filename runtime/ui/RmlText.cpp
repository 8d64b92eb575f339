/*
 * Thin helpers over the layer: text escaped for markup through EncodeRml, and an element attribute
 * read with a fallback when it is absent.
 */
#include "ui/RmlText.h"

#include "uidoc/Element.h"
#include "uidoc/StringUtilities.h"

namespace psx::ui {

std::string rmlTextMarkup(std::string_view text) { return uidoc::StringUtilities::EncodeRml(text); }

std::string rmlAttributeText(const uidoc::Element& element, const std::string& name, std::string_view fallback) {
    const std::string* value = element.GetAttribute(name);
    return value != nullptr ? *value : std::string(fallback);
}

}  // namespace psx::ui
