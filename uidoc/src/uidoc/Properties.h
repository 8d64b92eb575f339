#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "uidoc/ComputedStyle.h"

// The style properties the layer knows: parsing a declaration into typed
// values (shorthands expand) and applying one to a computed style.
namespace uidoc {

enum class PropertyId : std::uint8_t {
    Display,
    Position,
    Top,
    Right,
    Bottom,
    Left,
    Width,
    Height,
    MinWidth,
    MinHeight,
    MaxWidth,
    MaxHeight,
    MarginTop,
    MarginRight,
    MarginBottom,
    MarginLeft,
    PaddingTop,
    PaddingRight,
    PaddingBottom,
    PaddingLeft,
    BorderTopWidth,
    BorderRightWidth,
    BorderBottomWidth,
    BorderLeftWidth,
    BorderTopColor,
    BorderRightColor,
    BorderBottomColor,
    BorderLeftColor,
    BorderRadius,
    BackgroundColor,
    Color,
    FontFamily,
    FontSize,
    FontWeight,
    FlexDirection,
    FlexWrap,
    JustifyContent,
    AlignItems,
    BoxSizing,
    OverflowY,
    Visibility,
    TextAlign,
    TabIndex,
    Cursor,
};

struct Declaration {
    PropertyId id = PropertyId::Display;
    std::variant<Length, Colourb, int, std::string> value;
};

// Appends the declarations one "name: value" stands for; false with the
// reason in error when the name is unknown or the value does not fit it.
bool ParseDeclaration(std::string_view name, std::string_view value, std::vector<Declaration>& out, std::string& error);

// Applies one declaration; em is relative to the style's own font size
// (set before), or to the parent's for font-size itself.
void ApplyDeclaration(const Declaration& declaration, ComputedStyle& style, float parent_font_size, float dp_ratio);

// A written length made absolute: dp times the ratio, em times the font size.
Length ComputeLength(Length length, float font_size, float dp_ratio);

bool ParseLength(std::string_view text, Length& out);
bool ParseColour(std::string_view text, Colourb& out);

}  // namespace uidoc
