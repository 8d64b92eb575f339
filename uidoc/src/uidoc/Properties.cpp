/*
 * Reads style declarations into typed values and applies them to a ComputedStyle. Each property
 * name maps, through the kSingle table, to a PropertyId and a value reader that yields a Length, a
 * Colourb, an int or a string. The names margin, padding, border-width, border-color and border
 * expand into several per-side declarations. Applying a declaration looks up its PropertyId as an
 * index into kApply, whose setter writes the matching ComputedStyle field and turns relative
 * lengths into pixels. Both tables depend on PropertyId's order: the per-side shorthands add 0 to
 * 3 to their first id, and a static_assert pins kApply to that order.
 */
#include "uidoc/Properties.h"
#include "keplin/text.h"

#include <fmt/format.h>
#include <charconv>
#include <cstdlib>
#include <iterator>
#include <optional>
#include <type_traits>

namespace uidoc {

namespace {

using keplin::text::trim;
using keplin::text::words;

// Pairs a written keyword with the enumerator it stands for. The tables below are scanned in a
// line, and the first exact match wins.
template <typename Enum>
struct Keyword {
    std::string_view name;
    Enum value;
};

// Stores the match as an int, which is how the declaration variant carries every keyword property.
// setNumber later casts it back to the field's enum.
template <typename Enum, std::size_t N>
bool keyword(std::string_view text, const Keyword<Enum> (&table)[N], int& out) {
    for (const auto& entry : table) {
        if (entry.name == text) {
            out = static_cast<int>(entry.value);
            return true;
        }
    }
    return false;
}

constexpr Keyword<Display> kDisplay[] = {{"none", Display::None},
                                         {"inline", Display::Inline},
                                         {"block", Display::Block},
                                         {"inline-block", Display::InlineBlock},
                                         {"flex", Display::Flex}};
constexpr Keyword<Position> kPosition[] = {{"static", Position::Static}, {"absolute", Position::Absolute}};
constexpr Keyword<FlexDirection> kFlexDirection[] = {{"row", FlexDirection::Row}, {"column", FlexDirection::Column}};
constexpr Keyword<FlexWrap> kFlexWrap[] = {{"nowrap", FlexWrap::NoWrap}, {"wrap", FlexWrap::Wrap}};
constexpr Keyword<JustifyContent> kJustify[] = {{"flex-start", JustifyContent::FlexStart},
                                                {"flex-end", JustifyContent::FlexEnd},
                                                {"center", JustifyContent::Center},
                                                {"space-between", JustifyContent::SpaceBetween},
                                                {"space-around", JustifyContent::SpaceAround}};
constexpr Keyword<AlignItems> kAlign[] = {{"stretch", AlignItems::Stretch},
                                          {"flex-start", AlignItems::FlexStart},
                                          {"flex-end", AlignItems::FlexEnd},
                                          {"center", AlignItems::Center}};
constexpr Keyword<BoxSizing> kBoxSizing[] = {{"content-box", BoxSizing::ContentBox},
                                             {"border-box", BoxSizing::BorderBox}};
// "scroll" is read as Auto, so the two are not told apart after parsing.
constexpr Keyword<Overflow> kOverflow[] = {
    {"visible", Overflow::Visible}, {"hidden", Overflow::Hidden}, {"auto", Overflow::Auto}, {"scroll", Overflow::Auto}};
constexpr Keyword<Visibility> kVisibility[] = {{"visible", Visibility::Visible}, {"hidden", Visibility::Hidden}};
constexpr Keyword<TextAlign> kTextAlign[] = {
    {"left", TextAlign::Left}, {"center", TextAlign::Center}, {"right", TextAlign::Right}};
constexpr Keyword<TabIndex> kTabIndex[] = {{"none", TabIndex::None}, {"auto", TabIndex::Auto}};

// Builds the declaration in place: constructing the variant from a
// temporary trips g++ 12's maybe-uninitialized analysis.
template <typename T>
void declare(std::vector<Declaration>& out, PropertyId id, T value) {
    Declaration& declaration = out.emplace_back();
    declaration.id = id;
    declaration.value.emplace<T>(std::move(value));
}

// Reads one written value of a property into a declaration; false when the
// text is not a value of that kind.
using Parser = bool (*)(std::string_view value, PropertyId id, std::vector<Declaration>& out);

// Each reader appends at most one declaration and appends nothing when it returns false.
bool lengthValue(std::string_view value, PropertyId id, std::vector<Declaration>& out) {
    Length length;
    if (!ParseLength(value, length)) {
        return false;
    }
    declare(out, id, length);
    return true;
}

bool colourValue(std::string_view value, PropertyId id, std::vector<Declaration>& out) {
    Colourb colour;
    if (!ParseColour(value, colour)) {
        return false;
    }
    declare(out, id, colour);
    return true;
}

// The first family of a list, without its quotation marks.
bool familyValue(std::string_view value, PropertyId id, std::vector<Declaration>& out) {
    std::string family(value);
    if (const auto comma = family.find(','); comma != std::string::npos) {
        family.resize(comma);
    }
    family = std::string(trim(family));
    if (family.size() >= 2 && (family.front() == '"' || family.front() == '\'') && family.back() == family.front()) {
        family = family.substr(1, family.size() - 2);
    }
    if (family.empty()) {
        return false;
    }
    declare(out, id, family);
    return true;
}

// Accepts "normal" (400), "bold" (700), or a whole integer from 1 to 1000. "500x", "0" and "1001"
// are rejected.
bool weightValue(std::string_view value, PropertyId id, std::vector<Declaration>& out) {
    int number = 0;
    if (value == "normal") {
        number = 400;
    } else if (value == "bold") {
        number = 700;
    } else {
        const auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), number);
        if (ec != std::errc{} || end != value.data() + value.size() || number < 1 || number > 1000) {
            return false;
        }
    }
    declare(out, id, number);
    return true;
}

// Takes any text unchecked, so cursor never fails to parse.
bool identValue(std::string_view value, PropertyId id, std::vector<Declaration>& out) {
    declare(out, id, std::string(value));
    return true;
}

// The table is a template argument, so each keyword property gets its own function that fits the
// Parser pointer type.
template <const auto& kTable>
bool keywordValue(std::string_view value, PropertyId id, std::vector<Declaration>& out) {
    int number = 0;
    if (!keyword(value, kTable, number)) {
        return false;
    }
    declare(out, id, number);
    return true;
}

// A name a declaration may use, with the property it sets and how its value
// is read. Shorthands are not here (see parseShorthand).
struct Named {
    std::string_view name;
    PropertyId id;
    Parser parse;
};

// Each name appears once here, and no shorthand name does. "background" is read only as a colour
// and sets the same property as background-color.
constexpr Named kSingle[] = {
    {"display", PropertyId::Display, keywordValue<kDisplay>},
    {"position", PropertyId::Position, keywordValue<kPosition>},
    {"top", PropertyId::Top, lengthValue},
    {"right", PropertyId::Right, lengthValue},
    {"bottom", PropertyId::Bottom, lengthValue},
    {"left", PropertyId::Left, lengthValue},
    {"width", PropertyId::Width, lengthValue},
    {"height", PropertyId::Height, lengthValue},
    {"min-width", PropertyId::MinWidth, lengthValue},
    {"min-height", PropertyId::MinHeight, lengthValue},
    {"max-width", PropertyId::MaxWidth, lengthValue},
    {"max-height", PropertyId::MaxHeight, lengthValue},
    {"margin-top", PropertyId::MarginTop, lengthValue},
    {"margin-right", PropertyId::MarginRight, lengthValue},
    {"margin-bottom", PropertyId::MarginBottom, lengthValue},
    {"margin-left", PropertyId::MarginLeft, lengthValue},
    {"padding-top", PropertyId::PaddingTop, lengthValue},
    {"padding-right", PropertyId::PaddingRight, lengthValue},
    {"padding-bottom", PropertyId::PaddingBottom, lengthValue},
    {"padding-left", PropertyId::PaddingLeft, lengthValue},
    {"border-radius", PropertyId::BorderRadius, lengthValue},
    {"background-color", PropertyId::BackgroundColor, colourValue},
    {"background", PropertyId::BackgroundColor, colourValue},
    {"color", PropertyId::Color, colourValue},
    {"font-family", PropertyId::FontFamily, familyValue},
    {"font-size", PropertyId::FontSize, lengthValue},
    {"font-weight", PropertyId::FontWeight, weightValue},
    {"flex-direction", PropertyId::FlexDirection, keywordValue<kFlexDirection>},
    {"flex-wrap", PropertyId::FlexWrap, keywordValue<kFlexWrap>},
    {"justify-content", PropertyId::JustifyContent, keywordValue<kJustify>},
    {"align-items", PropertyId::AlignItems, keywordValue<kAlign>},
    {"box-sizing", PropertyId::BoxSizing, keywordValue<kBoxSizing>},
    {"overflow-y", PropertyId::OverflowY, keywordValue<kOverflow>},
    {"visibility", PropertyId::Visibility, keywordValue<kVisibility>},
    {"text-align", PropertyId::TextAlign, keywordValue<kTextAlign>},
    {"tab-index", PropertyId::TabIndex, keywordValue<kTabIndex>},
    {"cursor", PropertyId::Cursor, identValue},
};

// Top, right, bottom, left from one to four values, as margin and padding.
template <typename T>
bool fourSides(std::string_view value, bool (*parse)(std::string_view, T&), T (&sides)[4]) {
    const auto parts = words(value);
    if (parts.empty() || parts.size() > 4) {
        return false;
    }
    T parsed[4];
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (!parse(parts[i], parsed[i])) {
            return false;
        }
    }
    // Row n-1 says which parsed value each side takes, in top, right, bottom, left order. "1px
    // 2px" uses row {0,1,0,1}: top and bottom are 1px, right and left are 2px. Three values reuse
    // the second for the left side.
    static constexpr int kSource[4][4] = {{0, 0, 0, 0}, {0, 1, 0, 1}, {0, 1, 2, 1}, {0, 1, 2, 3}};
    for (int side = 0; side < 4; ++side) {
        sides[side] = parsed[kSource[parts.size() - 1][side]];
    }
    return true;
}

// Assumes the four side ids follow first in top, right, bottom, left order, as PropertyId lists
// them.
void pushSides(PropertyId first, const Length (&sides)[4], std::vector<Declaration>& out) {
    for (int side = 0; side < 4; ++side) {
        declare(out, static_cast<PropertyId>(static_cast<int>(first) + side), sides[side]);
    }
}

void pushSides(PropertyId first, const Colourb (&sides)[4], std::vector<Declaration>& out) {
    for (int side = 0; side < 4; ++side) {
        declare(out, static_cast<PropertyId>(static_cast<int>(first) + side), sides[side]);
    }
}

// Returns false both for a value that does not fit and for a name that is not a shorthand.
// ParseDeclaration tells these apart with isShorthand.
bool parseShorthand(std::string_view name, std::string_view value, std::vector<Declaration>& out) {
    if (name == "margin" || name == "padding" || name == "border-width") {
        Length sides[4];
        if (!fourSides<Length>(value, ParseLength, sides)) {
            return false;
        }
        pushSides(name == "margin"    ? PropertyId::MarginTop
                  : name == "padding" ? PropertyId::PaddingTop
                                      : PropertyId::BorderTopWidth,
                  sides, out);
        return true;
    }
    if (name == "border-color") {
        Colourb sides[4];
        if (!fourSides<Colourb>(value, ParseColour, sides)) {
            return false;
        }
        pushSides(PropertyId::BorderTopColor, sides, out);
        return true;
    }
    // Each word is tried as a length, then as a colour, then as "solid". A later word of the same
    // kind replaces an earlier one. "2px solid #f00" gives a 2px width and opaque red on all four
    // sides. Parts left out keep 0px and opaque black, and an empty value writes those defaults.
    if (name == "border") {
        Length width{0, Unit::Px};
        Colourb colour{0, 0, 0, 255};
        for (const auto part : words(value)) {
            if (!ParseLength(part, width) && !ParseColour(part, colour) && part != "solid") {
                return false;
            }
        }
        const Length widths[4] = {width, width, width, width};
        const Colourb colours[4] = {colour, colour, colour, colour};
        pushSides(PropertyId::BorderTopWidth, widths, out);
        pushSides(PropertyId::BorderTopColor, colours, out);
        return true;
    }
    return false;
}

bool isShorthand(std::string_view name) {
    return name == "margin" || name == "padding" || name == "border-width" || name == "border-color" ||
           name == "border";
}

// What em and dp stand for while a declaration is applied.
struct Scales {
    // Used only by setFontSize. Every other length resolves em against the style's own font_size.
    float parentFontSize;
    float dpRatio;
};

// Sets a parsed value on a computed style; lengths become absolute.
using Applier = void (*)(const Declaration& d, ComputedStyle& s, const Scales& scales);

// Uses s.font_size, so font-size must already be applied for em lengths in the same style to come
// out right.
Length absolute(const Declaration& d, const ComputedStyle& s, const Scales& scales) {
    return ComputeLength(std::get<Length>(d.value), s.font_size, scales.dpRatio);
}

template <auto kField>
void setLength(const Declaration& d, ComputedStyle& s, const Scales& scales) {
    s.*kField = absolute(d, s, scales);
}

template <auto kField, Edge kSide>
void setSide(const Declaration& d, ComputedStyle& s, const Scales& scales) {
    (s.*kField)[kSide] = absolute(d, s, scales);
}

// Border widths and the radius are stored as plain numbers. Resolve(0) turns the pixel Length into
// one.
template <Edge kSide>
void setBorderWidth(const Declaration& d, ComputedStyle& s, const Scales& scales) {
    s.border_width[kSide] = absolute(d, s, scales).Resolve(0);
}

template <Edge kSide>
void setBorderColour(const Declaration& d, ComputedStyle& s, const Scales&) {
    s.border_color[kSide] = std::get<Colourb>(d.value);
}

void setBorderRadius(const Declaration& d, ComputedStyle& s, const Scales& scales) {
    s.border_radius = absolute(d, s, scales).Resolve(0);
}

template <auto kField>
void setColour(const Declaration& d, ComputedStyle& s, const Scales&) {
    s.*kField = std::get<Colourb>(d.value);
}

template <auto kField>
void setText(const Declaration& d, ComputedStyle& s, const Scales&) {
    s.*kField = std::get<std::string>(d.value);
}

// A keyword's enumerator or a plain number.
template <auto kField>
void setNumber(const Declaration& d, ComputedStyle& s, const Scales&) {
    using Field = std::remove_reference_t<decltype(s.*kField)>;
    s.*kField = static_cast<Field>(std::get<int>(d.value));
}

// A percentage and em are of the parent's size, the style's own not being known yet.
void setFontSize(const Declaration& d, ComputedStyle& s, const Scales& scales) {
    const Length size = std::get<Length>(d.value);
    s.font_size = size.unit == Unit::Percent ? scales.parentFontSize * size.value / 100.0f
                                             : ComputeLength(size, scales.parentFontSize, scales.dpRatio).Resolve(0);
}

struct Applied {
    PropertyId id;
    Applier apply;
};

// One row per property, in PropertyId's order.
constexpr Applied kApply[] = {
    {PropertyId::Display, setNumber<&ComputedStyle::display>},
    {PropertyId::Position, setNumber<&ComputedStyle::position>},
    {PropertyId::Top, setSide<&ComputedStyle::inset, kTop>},
    {PropertyId::Right, setSide<&ComputedStyle::inset, kRight>},
    {PropertyId::Bottom, setSide<&ComputedStyle::inset, kBottom>},
    {PropertyId::Left, setSide<&ComputedStyle::inset, kLeft>},
    {PropertyId::Width, setLength<&ComputedStyle::width>},
    {PropertyId::Height, setLength<&ComputedStyle::height>},
    {PropertyId::MinWidth, setLength<&ComputedStyle::min_width>},
    {PropertyId::MinHeight, setLength<&ComputedStyle::min_height>},
    {PropertyId::MaxWidth, setLength<&ComputedStyle::max_width>},
    {PropertyId::MaxHeight, setLength<&ComputedStyle::max_height>},
    {PropertyId::MarginTop, setSide<&ComputedStyle::margin, kTop>},
    {PropertyId::MarginRight, setSide<&ComputedStyle::margin, kRight>},
    {PropertyId::MarginBottom, setSide<&ComputedStyle::margin, kBottom>},
    {PropertyId::MarginLeft, setSide<&ComputedStyle::margin, kLeft>},
    {PropertyId::PaddingTop, setSide<&ComputedStyle::padding, kTop>},
    {PropertyId::PaddingRight, setSide<&ComputedStyle::padding, kRight>},
    {PropertyId::PaddingBottom, setSide<&ComputedStyle::padding, kBottom>},
    {PropertyId::PaddingLeft, setSide<&ComputedStyle::padding, kLeft>},
    {PropertyId::BorderTopWidth, setBorderWidth<kTop>},
    {PropertyId::BorderRightWidth, setBorderWidth<kRight>},
    {PropertyId::BorderBottomWidth, setBorderWidth<kBottom>},
    {PropertyId::BorderLeftWidth, setBorderWidth<kLeft>},
    {PropertyId::BorderTopColor, setBorderColour<kTop>},
    {PropertyId::BorderRightColor, setBorderColour<kRight>},
    {PropertyId::BorderBottomColor, setBorderColour<kBottom>},
    {PropertyId::BorderLeftColor, setBorderColour<kLeft>},
    {PropertyId::BorderRadius, setBorderRadius},
    {PropertyId::BackgroundColor, setColour<&ComputedStyle::background_color>},
    {PropertyId::Color, setColour<&ComputedStyle::color>},
    {PropertyId::FontFamily, setText<&ComputedStyle::font_family>},
    {PropertyId::FontSize, setFontSize},
    {PropertyId::FontWeight, setNumber<&ComputedStyle::font_weight>},
    {PropertyId::FlexDirection, setNumber<&ComputedStyle::flex_direction>},
    {PropertyId::FlexWrap, setNumber<&ComputedStyle::flex_wrap>},
    {PropertyId::JustifyContent, setNumber<&ComputedStyle::justify_content>},
    {PropertyId::AlignItems, setNumber<&ComputedStyle::align_items>},
    {PropertyId::BoxSizing, setNumber<&ComputedStyle::box_sizing>},
    {PropertyId::OverflowY, setNumber<&ComputedStyle::overflow_y>},
    {PropertyId::Visibility, setNumber<&ComputedStyle::visibility>},
    {PropertyId::TextAlign, setNumber<&ComputedStyle::text_align>},
    {PropertyId::TabIndex, setNumber<&ComputedStyle::tab_index>},
    {PropertyId::Cursor, setText<&ComputedStyle::cursor>},
};

constexpr bool inIdOrder() {
    for (std::size_t i = 0; i < std::size(kApply); ++i) {
        if (static_cast<std::size_t>(kApply[i].id) != i) {
            return false;
        }
    }
    // Also requires exactly one row per id, with Cursor as the last id.
    return std::size(kApply) == static_cast<std::size_t>(PropertyId::Cursor) + 1;
}
static_assert(inIdOrder(), "kApply has one row per PropertyId, in its order");

}  // namespace

// Accepts auto, none, or a number with an optional px, dp, %, or em suffix. A bare number is
// stored as px. The suffix must follow the number directly: "10 px" leaves " px", which matches no
// suffix and fails. "1.5em" gives {1.5, Em}.
bool ParseLength(std::string_view text, Length& out) {
    text = trim(text);
    if (text == "auto") {
        out = {0, Unit::Auto};
        return true;
    }
    if (text == "none") {
        out = {0, Unit::None};
        return true;
    }
    // std::from_chars for float is absent from g++ 12's library for some
    // targets; strtof on a bounded copy does the same.
    const std::string copy(text);
    char* end = nullptr;
    const float value = std::strtof(copy.c_str(), &end);
    if (end == copy.c_str()) {
        return false;
    }
    // Whatever follows the number is the unit text, which must match one suffix exactly.
    const std::string_view unit = std::string_view(copy).substr(static_cast<std::size_t>(end - copy.c_str()));
    static constexpr std::pair<std::string_view, Unit> kUnits[] = {
        {"px", Unit::Px}, {"dp", Unit::Dp}, {"%", Unit::Percent}, {"em", Unit::Em}, {"", Unit::Number}};
    for (const auto& [suffix, kind] : kUnits) {
        if (unit == suffix) {
            out = {value, kind == Unit::Number ? Unit::Px : kind};
            return true;
        }
    }
    return false;
}

// Accepts "transparent" or # followed by 3, 4, 6 or 8 hex digits. The short forms scale each digit
// by 17: "#fa0" gives (255, 170, 0, 255). The long forms read pairs: "#ff8800cc" has alpha 0xcc.
// With no alpha digits, alpha is 255. Any other length, or a non-hex digit among the first eight,
// returns false.
bool ParseColour(std::string_view text, Colourb& out) {
    text = trim(text);
    if (text == "transparent") {
        out = {0, 0, 0, 0};
        return true;
    }
    if (text.empty() || text[0] != '#') {
        return false;
    }
    const std::string_view digits = text.substr(1);
    int values[8];
    // At most eight digits are read, so values never overflows. A longer string still falls to the
    // default case below.
    for (std::size_t i = 0; i < digits.size() && i < 8; ++i) {
        const std::optional<int> digit = keplin::text::hex_digit(digits[i]);
        if (!digit) {
            return false;
        }
        values[i] = *digit;
    }
    auto pair = [&](int i) { return static_cast<std::uint8_t>(values[i] * 16 + values[i + 1]); };
    auto single = [&](int i) { return static_cast<std::uint8_t>(values[i] * 17); };
    switch (digits.size()) {
        case 3:
        case 4:
            out = {single(0), single(1), single(2), digits.size() == 4 ? single(3) : std::uint8_t{255}};
            return true;
        case 6:
        case 8:
            out = {pair(0), pair(2), pair(4), digits.size() == 8 ? pair(6) : std::uint8_t{255}};
            return true;
        default:
            return false;
    }
}

bool ParseDeclaration(std::string_view name, std::string_view value, std::vector<Declaration>& out,
                      std::string& error) {
    name = trim(name);
    value = trim(value);
    // The shorthand check and the table scan each decide known and parsed. No name belongs to
    // both, so at most one of them sets a result. When false is returned, error holds either the
    // unknown name or the rejected value.
    bool known = isShorthand(name);
    bool parsed = known && parseShorthand(name, value, out);
    for (const auto& named : kSingle) {
        if (named.name == name) {
            known = true;
            parsed = named.parse(value, named.id, out);
        }
    }
    if (!known) {
        error = fmt::format("unknown property \"{}\"", name);
    } else if (!parsed) {
        error = fmt::format("\"{}\" is not a value of {}", value, name);
    }
    return parsed;
}

// Only dp, em and bare numbers change, each becoming px. Px, percent, auto and none are returned
// as they are, so percentages stay relative for layout to resolve.
Length ComputeLength(Length length, float font_size, float dp_ratio) {
    switch (length.unit) {
        case Unit::Dp:
            return {length.value * dp_ratio, Unit::Px};
        case Unit::Em:
            return {length.value * font_size, Unit::Px};
        case Unit::Number:
            return {length.value, Unit::Px};
        default:
            return length;
    }
}

// d.id must be a valid PropertyId, because it indexes kApply unchecked.
void ApplyDeclaration(const Declaration& d, ComputedStyle& s, float parent_font_size, float dp_ratio) {
    kApply[static_cast<std::size_t>(d.id)].apply(d, s, {parent_font_size, dp_ratio});
}

}  // namespace uidoc
