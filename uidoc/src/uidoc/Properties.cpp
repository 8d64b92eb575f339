#include "uidoc/Properties.h"
#include "keplin/text.h"

#include <fmt/format.h>
#include <charconv>
#include <cstdlib>
#include <optional>

namespace uidoc {

namespace {

using keplin::text::trim;
using keplin::text::words;

template <typename Enum>
struct Keyword {
    std::string_view name;
    Enum value;
};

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
constexpr Keyword<Overflow> kOverflow[] = {
    {"visible", Overflow::Visible}, {"hidden", Overflow::Hidden}, {"auto", Overflow::Auto}, {"scroll", Overflow::Auto}};
constexpr Keyword<Visibility> kVisibility[] = {{"visible", Visibility::Visible}, {"hidden", Visibility::Hidden}};
constexpr Keyword<TextAlign> kTextAlign[] = {
    {"left", TextAlign::Left}, {"center", TextAlign::Center}, {"right", TextAlign::Right}};
constexpr Keyword<TabIndex> kTabIndex[] = {{"none", TabIndex::None}, {"auto", TabIndex::Auto}};

struct Named {
    std::string_view name;
    PropertyId id;
    enum Kind {
        kLength,
        kColour,
        kDisplay,
        kPosition,
        kFlexDirection,
        kFlexWrap,
        kJustify,
        kAlign,
        kBoxSizing,
        kOverflow,
        kVisibility,
        kTextAlign,
        kTabIndex,
        kFamily,
        kWeight,
        kIdent
    } kind;
};

constexpr Named kSingle[] = {
    {"display", PropertyId::Display, Named::kDisplay},
    {"position", PropertyId::Position, Named::kPosition},
    {"top", PropertyId::Top, Named::kLength},
    {"right", PropertyId::Right, Named::kLength},
    {"bottom", PropertyId::Bottom, Named::kLength},
    {"left", PropertyId::Left, Named::kLength},
    {"width", PropertyId::Width, Named::kLength},
    {"height", PropertyId::Height, Named::kLength},
    {"min-width", PropertyId::MinWidth, Named::kLength},
    {"min-height", PropertyId::MinHeight, Named::kLength},
    {"max-width", PropertyId::MaxWidth, Named::kLength},
    {"max-height", PropertyId::MaxHeight, Named::kLength},
    {"margin-top", PropertyId::MarginTop, Named::kLength},
    {"margin-right", PropertyId::MarginRight, Named::kLength},
    {"margin-bottom", PropertyId::MarginBottom, Named::kLength},
    {"margin-left", PropertyId::MarginLeft, Named::kLength},
    {"padding-top", PropertyId::PaddingTop, Named::kLength},
    {"padding-right", PropertyId::PaddingRight, Named::kLength},
    {"padding-bottom", PropertyId::PaddingBottom, Named::kLength},
    {"padding-left", PropertyId::PaddingLeft, Named::kLength},
    {"border-radius", PropertyId::BorderRadius, Named::kLength},
    {"background-color", PropertyId::BackgroundColor, Named::kColour},
    {"background", PropertyId::BackgroundColor, Named::kColour},
    {"color", PropertyId::Color, Named::kColour},
    {"font-family", PropertyId::FontFamily, Named::kFamily},
    {"font-size", PropertyId::FontSize, Named::kLength},
    {"font-weight", PropertyId::FontWeight, Named::kWeight},
    {"flex-direction", PropertyId::FlexDirection, Named::kFlexDirection},
    {"flex-wrap", PropertyId::FlexWrap, Named::kFlexWrap},
    {"justify-content", PropertyId::JustifyContent, Named::kJustify},
    {"align-items", PropertyId::AlignItems, Named::kAlign},
    {"box-sizing", PropertyId::BoxSizing, Named::kBoxSizing},
    {"overflow-y", PropertyId::OverflowY, Named::kOverflow},
    {"visibility", PropertyId::Visibility, Named::kVisibility},
    {"text-align", PropertyId::TextAlign, Named::kTextAlign},
    {"tab-index", PropertyId::TabIndex, Named::kTabIndex},
    {"cursor", PropertyId::Cursor, Named::kIdent},
};

// Builds the declaration in place: constructing the variant from a
// temporary trips g++ 12's maybe-uninitialized analysis.
template <typename T>
void declare(std::vector<Declaration>& out, PropertyId id, T value) {
    Declaration& declaration = out.emplace_back();
    declaration.id = id;
    declaration.value.emplace<T>(std::move(value));
}

bool parseSingle(const Named& named, std::string_view value, std::vector<Declaration>& out) {
    int number = 0;
    switch (named.kind) {
        case Named::kLength: {
            Length length;
            if (!ParseLength(value, length)) {
                return false;
            }
            declare(out, named.id, length);
            return true;
        }
        case Named::kColour: {
            Colourb colour;
            if (!ParseColour(value, colour)) {
                return false;
            }
            declare(out, named.id, colour);
            return true;
        }
        case Named::kFamily: {
            std::string family(value);
            if (const auto comma = family.find(','); comma != std::string::npos) {
                family.resize(comma);
            }
            family = std::string(trim(family));
            if (family.size() >= 2 && (family.front() == '"' || family.front() == '\'') &&
                family.back() == family.front()) {
                family = family.substr(1, family.size() - 2);
            }
            if (family.empty()) {
                return false;
            }
            declare(out, named.id, family);
            return true;
        }
        case Named::kWeight: {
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
            declare(out, named.id, number);
            return true;
        }
        case Named::kIdent:
            declare(out, named.id, std::string(value));
            return true;
        case Named::kDisplay:
            if (!keyword(value, kDisplay, number)) {
                return false;
            }
            break;
        case Named::kPosition:
            if (!keyword(value, kPosition, number)) {
                return false;
            }
            break;
        case Named::kFlexDirection:
            if (!keyword(value, kFlexDirection, number)) {
                return false;
            }
            break;
        case Named::kFlexWrap:
            if (!keyword(value, kFlexWrap, number)) {
                return false;
            }
            break;
        case Named::kJustify:
            if (!keyword(value, kJustify, number)) {
                return false;
            }
            break;
        case Named::kAlign:
            if (!keyword(value, kAlign, number)) {
                return false;
            }
            break;
        case Named::kBoxSizing:
            if (!keyword(value, kBoxSizing, number)) {
                return false;
            }
            break;
        case Named::kOverflow:
            if (!keyword(value, kOverflow, number)) {
                return false;
            }
            break;
        case Named::kVisibility:
            if (!keyword(value, kVisibility, number)) {
                return false;
            }
            break;
        case Named::kTextAlign:
            if (!keyword(value, kTextAlign, number)) {
                return false;
            }
            break;
        case Named::kTabIndex:
            if (!keyword(value, kTabIndex, number)) {
                return false;
            }
            break;
    }
    declare(out, named.id, number);
    return true;
}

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
    static constexpr int kSource[4][4] = {{0, 0, 0, 0}, {0, 1, 0, 1}, {0, 1, 2, 1}, {0, 1, 2, 3}};
    for (int side = 0; side < 4; ++side) {
        sides[side] = parsed[kSource[parts.size() - 1][side]];
    }
    return true;
}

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

}  // namespace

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
    bool known = isShorthand(name);
    bool parsed = known && parseShorthand(name, value, out);
    for (const auto& named : kSingle) {
        if (named.name == name) {
            known = true;
            parsed = parseSingle(named, value, out);
        }
    }
    if (!known) {
        error = fmt::format("unknown property \"{}\"", name);
    } else if (!parsed) {
        error = fmt::format("\"{}\" is not a value of {}", value, name);
    }
    return parsed;
}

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

void ApplyDeclaration(const Declaration& d, ComputedStyle& s, float parent_font_size, float dp_ratio) {
    const auto length = [&] { return ComputeLength(std::get<Length>(d.value), s.font_size, dp_ratio); };
    const auto number = [&] { return std::get<int>(d.value); };
    const auto colour = [&] { return std::get<Colourb>(d.value); };
    const int id = static_cast<int>(d.id);
    switch (d.id) {
        case PropertyId::Display:
            s.display = static_cast<Display>(number());
            break;
        case PropertyId::Position:
            s.position = static_cast<Position>(number());
            break;
        case PropertyId::Top:
        case PropertyId::Right:
        case PropertyId::Bottom:
        case PropertyId::Left:
            s.inset[id - static_cast<int>(PropertyId::Top)] = length();
            break;
        case PropertyId::Width:
            s.width = length();
            break;
        case PropertyId::Height:
            s.height = length();
            break;
        case PropertyId::MinWidth:
            s.min_width = length();
            break;
        case PropertyId::MinHeight:
            s.min_height = length();
            break;
        case PropertyId::MaxWidth:
            s.max_width = length();
            break;
        case PropertyId::MaxHeight:
            s.max_height = length();
            break;
        case PropertyId::MarginTop:
        case PropertyId::MarginRight:
        case PropertyId::MarginBottom:
        case PropertyId::MarginLeft:
            s.margin[id - static_cast<int>(PropertyId::MarginTop)] = length();
            break;
        case PropertyId::PaddingTop:
        case PropertyId::PaddingRight:
        case PropertyId::PaddingBottom:
        case PropertyId::PaddingLeft:
            s.padding[id - static_cast<int>(PropertyId::PaddingTop)] = length();
            break;
        case PropertyId::BorderTopWidth:
        case PropertyId::BorderRightWidth:
        case PropertyId::BorderBottomWidth:
        case PropertyId::BorderLeftWidth:
            s.border_width[id - static_cast<int>(PropertyId::BorderTopWidth)] = length().Resolve(0);
            break;
        case PropertyId::BorderTopColor:
        case PropertyId::BorderRightColor:
        case PropertyId::BorderBottomColor:
        case PropertyId::BorderLeftColor:
            s.border_color[id - static_cast<int>(PropertyId::BorderTopColor)] = colour();
            break;
        case PropertyId::BorderRadius:
            s.border_radius = length().Resolve(0);
            break;
        case PropertyId::BackgroundColor:
            s.background_color = colour();
            break;
        case PropertyId::Color:
            s.color = colour();
            break;
        case PropertyId::FontFamily:
            s.font_family = std::get<std::string>(d.value);
            break;
        case PropertyId::FontSize: {
            const Length size = std::get<Length>(d.value);
            s.font_size = size.unit == Unit::Percent ? parent_font_size * size.value / 100.0f
                                                     : ComputeLength(size, parent_font_size, dp_ratio).Resolve(0);
            break;
        }
        case PropertyId::FontWeight:
            s.font_weight = number();
            break;
        case PropertyId::FlexDirection:
            s.flex_direction = static_cast<FlexDirection>(number());
            break;
        case PropertyId::FlexWrap:
            s.flex_wrap = static_cast<FlexWrap>(number());
            break;
        case PropertyId::JustifyContent:
            s.justify_content = static_cast<JustifyContent>(number());
            break;
        case PropertyId::AlignItems:
            s.align_items = static_cast<AlignItems>(number());
            break;
        case PropertyId::BoxSizing:
            s.box_sizing = static_cast<BoxSizing>(number());
            break;
        case PropertyId::OverflowY:
            s.overflow_y = static_cast<Overflow>(number());
            break;
        case PropertyId::Visibility:
            s.visibility = static_cast<Visibility>(number());
            break;
        case PropertyId::TextAlign:
            s.text_align = static_cast<TextAlign>(number());
            break;
        case PropertyId::TabIndex:
            s.tab_index = static_cast<TabIndex>(number());
            break;
        case PropertyId::Cursor:
            s.cursor = std::get<std::string>(d.value);
            break;
    }
}

}  // namespace uidoc
