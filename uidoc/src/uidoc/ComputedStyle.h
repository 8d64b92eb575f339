/*
 * Declares the units, keyword enums and the ComputedStyle record that the style engine fills in
 * and the context reads. Lengths keep their unit until a caller resolves them against a base with
 * Length::Resolve. The Edge values index the four-element per-side arrays. Context reads display,
 * visibility, overflow_y, tab_index, cursor and LineHeight to route input, focus and scrolling.
 */
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "uidoc/Types.h"

namespace uidoc {

enum class Unit : std::uint8_t {
    Auto,
    None,
    Px,
    Dp,
    Percent,
    Em,
    Number,
};

// A length as written; dp and em become px when a style is computed, so a
// computed length is Auto, None, Px or Percent.
struct Length {
    float value = 0;
    Unit unit = Unit::Px;

    bool IsAuto() const { return unit == Unit::Auto; }
    bool IsNone() const { return unit == Unit::None; }
    // Px as is, Percent of the base; Auto and None give the fallback.
    float Resolve(float base, float fallback = 0) const {
        switch (unit) {
            case Unit::Px:
                return value;
            case Unit::Percent:
                return value * base / 100.0f;
            default:
                return fallback;
        }
    }
};

enum class Display : std::uint8_t {
    None,
    Inline,
    Block,
    InlineBlock,
    Flex,
};
enum class Position : std::uint8_t {
    Static,
    Absolute,
};
enum class FlexDirection : std::uint8_t {
    Row,
    Column,
};
enum class FlexWrap : std::uint8_t {
    NoWrap,
    Wrap,
};
enum class JustifyContent : std::uint8_t {
    FlexStart,
    FlexEnd,
    Center,
    SpaceBetween,
    SpaceAround,
};
enum class AlignItems : std::uint8_t {
    Stretch,
    FlexStart,
    FlexEnd,
    Center,
};
enum class BoxSizing : std::uint8_t {
    ContentBox,
    BorderBox,
};
enum class Overflow : std::uint8_t {
    Visible,
    Hidden,
    Auto,
};
enum class Visibility : std::uint8_t {
    Visible,
    Hidden,
};
enum class TextAlign : std::uint8_t {
    Left,
    Center,
    Right,
};
// Auto lets an element other than input, textarea or button take focus and join Tab order; None
// leaves those three tags focusable as before.
enum class TabIndex : std::uint8_t {
    None,
    Auto,
};

// Indexes inset, margin, padding, border_width and border_color in top, right, bottom, left order,
// and an element box's border array in Context::scrollBy.
enum Edge {
    kTop = 0,
    kRight = 1,
    kBottom = 2,
    kLeft = 3
};

// The resolved style of one element: lengths in px or percent, colours
// straight. Inherited: color, font-*, text-align, visibility, cursor.
struct ComputedStyle {
    Display display = Display::Inline;
    Position position = Position::Static;
    std::array<Length, 4> inset{Length{0, Unit::Auto}, Length{0, Unit::Auto}, Length{0, Unit::Auto},
                                Length{0, Unit::Auto}};
    Length width{0, Unit::Auto};
    Length height{0, Unit::Auto};
    Length min_width{0, Unit::Px};
    Length min_height{0, Unit::Px};
    // None has no px value, so Resolve returns whatever fallback the caller passes for an absent
    // maximum.
    Length max_width{0, Unit::None};
    Length max_height{0, Unit::None};
    // A default Length is 0 px, so margins and padding start at zero pixels.
    std::array<Length, 4> margin{};
    std::array<Length, 4> padding{};
    // Plain px values with no unit, one per Edge.
    std::array<float, 4> border_width{};
    std::array<Colourb, 4> border_color{};
    float border_radius = 0;
    // All four channels zero.
    Colourb background_color{0, 0, 0, 0};
    Colourb color{255, 255, 255, 255};
    std::string font_family;
    float font_size = 12;
    int font_weight = 400;
    FlexDirection flex_direction = FlexDirection::Row;
    FlexWrap flex_wrap = FlexWrap::NoWrap;
    JustifyContent justify_content = JustifyContent::FlexStart;
    AlignItems align_items = AlignItems::Stretch;
    BoxSizing box_sizing = BoxSizing::ContentBox;
    // Auto makes the element a wheel scroller and clips hit testing to its border box in Context.
    Overflow overflow_y = Overflow::Visible;
    Visibility visibility = Visibility::Visible;
    TextAlign text_align = TextAlign::Left;
    TabIndex tab_index = TabIndex::None;
    std::string cursor;

    // Example: the default font_size 12 gives 14.4. Context uses it for the on-screen keyboard and
    // for wheel scroll distance.
    float LineHeight() const { return font_size * 1.2f; }
};

}  // namespace uidoc
