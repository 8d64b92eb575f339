/*
 * Lays out an element tree into boxes: Layout clears every displayed flag, then runs layoutBox on
 * the document with the viewport as its containing block. layoutBox resolves the frame (margin,
 * border and padding) and the width, then fills the content through an image ratio, a single field
 * line, layoutFlex or layoutFlow. It then settles the height and places absolute children inside
 * its padding box. Flex items, absolute boxes and inline blocks are first laid out at origin {0,0}
 * and then moved with translate, which shifts the whole subtree, text fragments included. Inline
 * text becomes word and space atoms that placeRun wraps into lines and writes back as fragments.
 * After a run is placed, boundInline gives each inline element a box that covers its content.
 */
#include "uidoc/LayoutEngine.h"

#include <algorithm>
#include <cctype>

#include "uidoc/CoreState.h"
#include "uidoc/ElementDocument.h"
#include "uidoc/ElementFormControl.h"
#include "uidoc/ElementText.h"
#include "uidoc/FontEngine.h"

namespace uidoc {

namespace {

// Without a font, text is measured with these fractions of its size so
// that layout still works headless.
constexpr float kAscentWithoutFont = 0.8f;
constexpr float kDescentWithoutFont = 0.2f;
// Example without a font: a four-byte word at 16px measures 4 × 16 × 0.5 = 32.
constexpr float kAdvanceWithoutFont = 0.5f;

// Only these four characters separate words; any other byte, including other whitespace, is part
// of a word.
bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

float horizontal(const std::array<float, 4>& edges) { return edges[kLeft] + edges[kRight]; }
float vertical(const std::array<float, 4>& edges) { return edges[kTop] + edges[kBottom]; }

// The max is applied before the min, so the min wins when they conflict: 300 with max 200px and
// min 250px gives 250. A percentage limit is ignored while its base is unknown. The max is also
// skipped when it is none.
float clampSize(float value, Length min, Length max, float base, bool base_known) {
    if (!max.IsNone() && (max.unit != Unit::Percent || base_known)) {
        value = std::min(value, max.Resolve(base));
    }
    if (min.unit != Unit::Percent || base_known) {
        value = std::max(value, min.Resolve(base));
    }
    return value;
}

// The fallback counts bytes, so each byte of a multibyte UTF-8 character adds a full advance.
float measure(const ComputedStyle& style, std::string_view text) {
    if (FontFaceSize* font = LayoutEngine::FontOf(style)) {
        return font->MeasureText(text);
    }
    return static_cast<float>(text.size()) * style.font_size * kAdvanceWithoutFont;
}

// The text's ascent and descent with half the leading on each side.
std::pair<float, float> lineMetrics(const ComputedStyle& style) {
    float ascent = style.font_size * kAscentWithoutFont;
    float descent = style.font_size * kDescentWithoutFont;
    if (FontFaceSize* font = LayoutEngine::FontOf(style)) {
        ascent = font->Ascent();
        descent = font->Descent();
    }
    // Example without a font: size 20 gives ascent 16 and descent 4, and a line height of 30 gives
    // a half leading of 5. The result is {21, 9}, which sums to the line height. A line height
    // below ascent plus descent makes the half leading negative.
    const float half_leading = (style.LineHeight() - ascent - descent) / 2;
    return {ascent + half_leading, descent + half_leading};
}

bool isField(const Element& element) { return dynamic_cast<const ElementFormControl*>(&element) != nullptr; }

}  // namespace

// Null whenever the core has no font engine; otherwise the result is whatever Find returns for
// family, weight and size.
FontFaceSize* LayoutEngine::FontOf(const ComputedStyle& style) {
    CoreState& core = Core();
    return core.fonts ? core.fonts->Find(style.font_family, style.font_weight, style.font_size) : nullptr;
}

// Clearing first leaves every element this pass does not reach (display none, or inside one)
// marked as not displayed. The viewport height is passed as a known containing-block height.
void LayoutEngine::Layout(ElementDocument& document, Vector2i viewport) {
    clearDisplayed(document);
    const Vector2f size{static_cast<float>(viewport.x), static_cast<float>(viewport.y)};
    layoutBox(document, {0, 0}, size.x, size.y, {});
}

void LayoutEngine::clearDisplayed(Element& element) {
    element.box_.displayed = false;
    for (const auto& child : element.children_) {
        clearDisplayed(*child);
    }
}

// Gives {0, 0} when there is no src or no owner document, which makes an image zero-sized.
// Otherwise the path is resolved against the document and the loaded image's dimensions are
// returned.
Vector2i LayoutEngine::imageSize(Element& element) {
    const std::string* source = element.GetAttribute("src");
    const ElementDocument* document = element.GetOwnerDocument();
    if (source == nullptr || document == nullptr) {
        return {};
    }
    return Core().LoadImage(document->ResolvePath(*source)).dimensions;
}

// origin is the top-left of the margin box, and the margin-box size is returned. Width precedence:
// a forced border-box width, then the style width, then an image's natural width, then
// shrink-to-fit (max content capped by what is available), then filling the containing block. A
// negative cb_height means the containing block's height is unknown.
Vector2f LayoutEngine::layoutBox(Element& element, Vector2f origin, float cb_width, float cb_height, Sizing sizing) {
    const ComputedStyle& style = element.style_;
    Element::Box& box = element.box_;
    for (int side = 0; side < 4; ++side) {
        // Percentage margins and paddings resolve against the containing block's width on all four
        // sides, vertical ones included.
        box.margin[side] = style.margin[side].Resolve(cb_width);
        box.padding[side] = style.padding[side].Resolve(cb_width);
        box.border[side] = style.border_width[side];
    }
    const float frame_x = horizontal(box.border) + horizontal(box.padding);
    const float frame_y = vertical(box.border) + vertical(box.padding);
    const bool border_box = style.box_sizing == BoxSizing::BorderBox;
    const bool is_image = element.GetTagName() == "img";
    const Vector2i image = is_image ? imageSize(element) : Vector2i{};

    float width = 0;
    if (sizing.width >= 0) {
        // sizing.width is a border-box width, so the frame is taken off to get the content width.
        width = sizing.width - frame_x;
    } else if (!style.width.IsAuto()) {
        width = style.width.Resolve(cb_width) - (border_box ? frame_x : 0);
    } else if (is_image) {
        width = static_cast<float>(image.x);
    } else if (sizing.shrink) {
        width = std::min(maxContent(element), cb_width - horizontal(box.margin) - frame_x);
    } else {
        width = cb_width - horizontal(box.margin) - frame_x;
    }
    // Forced widths are not clamped. For border-box sizing the limits apply to the border box:
    // content 50 with a frame of 20 and min-width 100px clamps 70 up to 100 and leaves 80.
    if (sizing.width < 0) {
        const float adjust = border_box ? frame_x : 0;
        width = clampSize(width + adjust, style.min_width, style.max_width, cb_width, true) - adjust;
    }
    width = std::max(0.0f, width);

    const bool height_known = cb_height >= 0;
    // A height of -1 means auto, to be taken from the content below. A percentage height against
    // an unknown containing block stays auto.
    float height = -1;
    if (sizing.height >= 0) {
        height = sizing.height - frame_y;
    } else if (!style.height.IsAuto() && (style.height.unit != Unit::Percent || height_known)) {
        height = style.height.Resolve(cb_height) - (border_box ? frame_y : 0);
    }

    const Vector2f content{origin.x + box.margin[kLeft] + box.border[kLeft] + box.padding[kLeft],
                           origin.y + box.margin[kTop] + box.border[kTop] + box.padding[kTop]};
    float content_height = 0;
    if (is_image) {
        // Keeps the image's aspect ratio: a 400×100 image laid out 200 wide gets 50. A zero-width
        // image gets 0.
        content_height = image.x > 0 ? width * static_cast<float>(image.y) / static_cast<float>(image.x) : 0;
    } else if (isField(element)) {
        // A form control is one line tall, whatever it contains.
        content_height = style.LineHeight();
    } else if (style.display == Display::Flex) {
        content_height = layoutFlex(element, content, width, height);
    } else {
        content_height = layoutFlow(element, content, width, height);
    }
    // An auto height is the content height clamped by min and max. An explicit style height is
    // clamped as well, but a height forced through sizing is left as given.
    if (height < 0) {
        const float adjust = border_box ? frame_y : 0;
        height =
            clampSize(content_height + adjust, style.min_height, style.max_height, cb_height, height_known) - adjust;
    } else if (sizing.height < 0) {
        const float adjust = border_box ? frame_y : 0;
        height = clampSize(height + adjust, style.min_height, style.max_height, cb_height, height_known) - adjust;
    }
    height = std::max(0.0f, height);

    // Only a change of border-box size marks the geometry dirty, so a box that merely moves keeps
    // its built geometry.
    const Vector2f old_size = box.size;
    box.position = {origin.x + box.margin[kLeft], origin.y + box.margin[kTop]};
    box.size = {width + frame_x, height + frame_y};
    // Content height counts vertical padding but no border.
    box.content_height = content_height + vertical(box.padding);
    box.displayed = true;
    if (box.size != old_size) {
        element.geometry_dirty_ = true;
    }
    // Absolute children are placed against the padding box, that is, inside the borders.
    layoutAbsolute(element, {box.position.x + box.border[kLeft], box.position.y + box.border[kTop]},
                   {box.size.x - horizontal(box.border), box.size.y - vertical(box.border)});
    return {box.size.x + horizontal(box.margin), box.size.y + vertical(box.margin)};
}

// Only element children with position absolute and a display other than none are handled. Each is
// laid out at {0, 0} with the padding box as its containing block and then translated into place.
void LayoutEngine::layoutAbsolute(Element& element, Vector2f origin, Vector2f size) {
    for (const auto& child_pointer : element.children_) {
        Element& child = *child_pointer;
        const ComputedStyle& style = child.style_;
        if (child.GetText() != nullptr || style.display == Display::None || style.position != Position::Absolute) {
            continue;
        }
        const float left = style.inset[kLeft].Resolve(size.x);
        const float right = style.inset[kRight].Resolve(size.x);
        const float top = style.inset[kTop].Resolve(size.y);
        const float bottom = style.inset[kBottom].Resolve(size.y);
        Sizing sizing;
        const bool both_x = !style.inset[kLeft].IsAuto() && !style.inset[kRight].IsAuto();
        const bool both_y = !style.inset[kTop].IsAuto() && !style.inset[kBottom].IsAuto();
        // A box shrinks to fit unless both horizontal insets are set. With both set and an auto
        // width, it is forced to span between them, minus its margins.
        sizing.shrink = !both_x;
        if (both_x && style.width.IsAuto()) {
            float margins = style.margin[kLeft].Resolve(size.x) + style.margin[kRight].Resolve(size.x);
            sizing.width = std::max(0.0f, size.x - left - right - margins);
        }
        if (both_y && style.height.IsAuto()) {
            // Vertical margins resolve against the width, matching layoutBox.
            float margins = style.margin[kTop].Resolve(size.x) + style.margin[kBottom].Resolve(size.x);
            sizing.height = std::max(0.0f, size.y - top - bottom - margins);
        }
        const Vector2f outer = layoutBox(child, {0, 0}, size.x, size.y, sizing);
        // The right inset anchors the box only when left is auto: in a 400-wide box, right 10 and
        // outer width 100 give x = 290. Otherwise the left value is used.
        const float x = style.inset[kLeft].IsAuto() && !style.inset[kRight].IsAuto() ? size.x - right - outer.x : left;
        const float y = style.inset[kTop].IsAuto() && !style.inset[kBottom].IsAuto() ? size.y - bottom - outer.y : top;
        translate(child, {origin.x + x, origin.y + y});
    }
}

// Stacks block and flex children vertically and gathers everything else into an inline run. A
// block child flushes the run, so the text before it becomes its own lines. Returns the total
// height used.
float LayoutEngine::layoutFlow(Element& element, Vector2f origin, float width, float height) {
    float y = 0;
    std::vector<Atom> run;
    // Starting as if after a space drops leading whitespace. Resetting it on each flush drops
    // whitespace that follows a block.
    bool after_space = true;
    const auto flush = [&] {
        if (!run.empty()) {
            y += placeRun(element, run, {origin.x, origin.y + y}, width);
            run.clear();
        }
        after_space = true;
    };
    for (const auto& child_pointer : element.children_) {
        Element& child = *child_pointer;
        const ComputedStyle& style = child.style_;
        // Text nodes are never skipped here, whatever their style says. Absolute children are
        // handled by layoutAbsolute instead.
        if (child.GetText() == nullptr && (style.display == Display::None || style.position == Position::Absolute)) {
            continue;
        }
        if (child.GetText() == nullptr && (style.display == Display::Block || style.display == Display::Flex)) {
            flush();
            // A block child gets the container's full content width and its height, which may be
            // unknown, as its containing block.
            y += layoutBox(child, {origin.x, origin.y + y}, width, height, {}).y;
            continue;
        }
        collectInline(child, run, width, after_space);
    }
    flush();
    return y;
}

// Appends atoms to the shared run. after_space is shared too, so whitespace collapses across
// inline element boundaries.
void LayoutEngine::collectInline(Element& element, std::vector<Atom>& atoms, float width, bool& after_space) {
    if (auto* text = dynamic_cast<ElementText*>(&element)) {
        // Fragments are rebuilt on every layout; placeRun appends the new ones.
        text->fragments_.clear();
        const std::string& value = text->text_;
        const auto [ascent, descent] = lineMetrics(text->style_);
        for (std::size_t i = 0; i < value.size();) {
            if (isSpace(value[i])) {
                while (i < value.size() && isSpace(value[i])) {
                    ++i;
                }
                // A run of whitespace becomes at most one space atom, measured as a single space,
                // with an empty range at the run's end. None is emitted right after another space
                // or at the start of a run.
                if (!after_space) {
                    atoms.push_back(
                        {Atom::Kind::Space, text, i, i, nullptr, measure(text->style_, " "), ascent, descent});
                    after_space = true;
                }
                continue;
            }
            const std::size_t begin = i;
            while (i < value.size() && !isSpace(value[i])) {
                ++i;
            }
            const float word = measure(text->style_, std::string_view(value).substr(begin, i - begin));
            atoms.push_back({Atom::Kind::Word, text, begin, i, nullptr, word, ascent, descent});
            after_space = false;
        }
        return;
    }
    // Plain inline elements contribute only their children. Their own box comes later from
    // boundInline.
    if (element.style_.display == Display::Inline && !isField(element) && element.GetTagName() != "img") {
        for (const auto& child : element.children_) {
            // Text children are always kept, while element children with display none are dropped.
            if (child->GetText() != nullptr || child->style_.display != Display::None) {
                collectInline(*child, atoms, width, after_space);
            }
        }
        return;
    }
    // Anything else, such as an image, a field or an inline block, becomes one shrink-to-fit box
    // atom. Its ascent is its whole outer height and its descent is 0, so it sits on the baseline.
    Sizing sizing;
    sizing.shrink = true;
    const Vector2f outer = layoutBox(element, {0, 0}, width, -1, sizing);
    atoms.push_back({Atom::Kind::Box, nullptr, 0, 0, &element, outer.x, outer.y, 0});
    after_space = false;
}

// Greedy line breaking. Each line takes at least one non-space atom, even one wider than the line.
// Breaks happen only before a word or box. Trailing spaces are trimmed from the width and skipped.
// Example: width 100 with atoms 60, space 10, 50 puts 60 and the space on the first line; after
// trimming its width is 60, so centring starts it at 20.
float LayoutEngine::placeRun(Element& container, std::vector<Atom>& atoms, Vector2f origin, float width) {
    float y = 0;
    std::size_t start = 0;
    while (start < atoms.size()) {
        while (start < atoms.size() && atoms[start].kind == Atom::Kind::Space) {
            ++start;
        }
        if (start == atoms.size()) {
            break;
        }
        std::size_t end = start;
        float line_width = 0;
        while (end < atoms.size()) {
            const Atom& atom = atoms[end];
            if (atom.kind != Atom::Kind::Space && end > start && line_width + atom.width > width) {
                break;
            }
            line_width += atom.width;
            ++end;
        }
        std::size_t last = end;
        while (last > start && atoms[last - 1].kind == Atom::Kind::Space) {
            line_width -= atoms[--last].width;
        }
        float ascent = 0;
        float descent = 0;
        for (std::size_t i = start; i < last; ++i) {
            ascent = std::max(ascent, atoms[i].ascent);
            descent = std::max(descent, atoms[i].descent);
        }
        float x = 0;
        if (container.style_.text_align == TextAlign::Center) {
            // With an over-wide line, centring and right alignment make x negative, so the line
            // starts left of the container.
            x = (width - line_width) / 2;
        } else if (container.style_.text_align == TextAlign::Right) {
            x = width - line_width;
        }
        for (std::size_t i = start; i < last; ++i) {
            Atom& atom = atoms[i];
            // One baseline serves the whole line, set by the tallest ascent among its atoms.
            const float baseline = origin.y + y + ascent;
            if (atom.kind == Atom::Kind::Word) {
                atom.text->fragments_.push_back({atom.begin, atom.end, {origin.x + x, baseline}, atom.width});
                atom.text->geometry_dirty_ = true;
            } else if (atom.kind == Atom::Kind::Box) {
                // A box's top is its height above the baseline, so its bottom margin edge rests on
                // the baseline.
                translate(*atom.box, {origin.x + x, baseline - atom.ascent});
            }
            x += atom.width;
        }
        y += ascent + descent;
        start = end;
    }
    // Only direct inline children are bounded here; boundInline recurses into nested ones.
    for (const auto& child : container.children_) {
        if (child->GetText() == nullptr && child->style_.display == Display::Inline && !isField(*child) &&
            child->GetTagName() != "img") {
            boundInline(*child);
        }
    }
    return y;
}

// Takes the union of the child text fragments (using their line metrics) and every displayed child
// box, then grows it by padding and border. An element with nothing inside is marked as not
// displayed.
void LayoutEngine::boundInline(Element& element) {
    bool any = false;
    Rectanglef bounds;
    const auto add = [&](Rectanglef r) {
        bounds = any ? Rectanglef{{std::min(bounds.p0.x, r.p0.x), std::min(bounds.p0.y, r.p0.y)},
                                  {std::max(bounds.p1.x, r.p1.x), std::max(bounds.p1.y, r.p1.y)}}
                     : r;
        any = true;
    };
    for (const auto& child : element.children_) {
        if (auto* text = dynamic_cast<ElementText*>(child.get())) {
            const auto [ascent, descent] = lineMetrics(text->style_);
            for (const auto& fragment : text->fragments_) {
                add({{fragment.baseline.x, fragment.baseline.y - ascent},
                     {fragment.baseline.x + fragment.width, fragment.baseline.y + descent}});
            }
        } else if (child->style_.display != Display::None) {
            if (child->style_.display == Display::Inline && !isField(*child) && child->GetTagName() != "img") {
                // A nested inline element is bounded first, so its box is current before it joins
                // the union.
                boundInline(*child);
            }
            if (child->box_.displayed) {
                add(Rectanglef::FromPositionSize(child->box_.position, child->box_.size));
            }
        }
    }
    // Padding and borders of an inline element widen what it draws and
    // where it is hit, not the line it sits on.
    Element::Box& box = element.box_;
    for (int side = 0; side < 4; ++side) {
        // Percentage paddings resolve against 0 here, so they add nothing.
        box.padding[side] = element.style_.padding[side].Resolve(0);
        box.border[side] = element.style_.border_width[side];
        box.margin[side] = 0;
    }
    const Vector2f position{bounds.p0.x - box.padding[kLeft] - box.border[kLeft],
                            bounds.p0.y - box.padding[kTop] - box.border[kTop]};
    const Vector2f size{bounds.Width() + horizontal(box.padding) + horizontal(box.border),
                        bounds.Height() + vertical(box.padding) + vertical(box.border)};
    if (size != box.size) {
        element.geometry_dirty_ = true;
    }
    box.position = position;
    box.size = size;
    box.displayed = any;
}

// First lays every item out at {0, 0} to learn its outer size. Items are then split into lines,
// placed along the main axis by justify-content and across it by align-items, and translated into
// place.
float LayoutEngine::layoutFlex(Element& element, Vector2f origin, float width, float height) {
    const ComputedStyle& style = element.style_;
    struct Item {
        Element* element;
        Vector2f outer;
    };
    std::vector<Item> items;
    const bool row = style.flex_direction == FlexDirection::Row;
    for (const auto& child : element.children_) {
        const ComputedStyle& child_style = child->style_;
        if (child->GetText() != nullptr || child_style.display == Display::None ||
            child_style.position == Position::Absolute) {
            continue;
        }
        Sizing sizing;
        // Row items shrink to fit and get an unknown containing-block height. Column items fill
        // the width only under stretch.
        sizing.shrink = row || style.align_items != AlignItems::Stretch;
        items.push_back({child.get(), layoutBox(*child, {0, 0}, width, row ? -1 : height, sizing)});
    }
    const auto along = [&](const Item& item) { return row ? item.outer.x : item.outer.y; };
    const auto across = [&](const Item& item) { return row ? item.outer.y : item.outer.x; };

    std::vector<std::pair<std::size_t, std::size_t>> lines;
    const float main_size = row ? width : height;
    for (std::size_t i = 0; i < items.size();) {
        std::size_t end = i + 1;
        float used = along(items[i]);
        // Without wrapping, or with an unknown main size, every item goes on one line. The 0.01
        // tolerates float rounding when items fill the line exactly.
        while (end < items.size() && (style.flex_wrap == FlexWrap::NoWrap || main_size < 0 ||
                                      used + along(items[end]) <= main_size + 0.01f)) {
            used += along(items[end++]);
        }
        lines.emplace_back(i, end);
        i = end;
    }
    const float cross_size = row ? height : width;
    float cross_offset = 0;
    for (const auto& [first, last] : lines) {
        float used = 0;
        float line_cross = 0;
        for (std::size_t i = first; i < last; ++i) {
            used += along(items[i]);
            line_cross = std::max(line_cross, across(items[i]));
        }
        // A single line takes the container's cross size when it is known, so items align against
        // the whole container.
        if (lines.size() == 1 && cross_size >= 0) {
            line_cross = cross_size;
        }
        // A negative free space moves flex-end and centred items back past the start. Spacing
        // modes add gaps only when there is room.
        const float free = main_size >= 0 ? main_size - used : 0;
        const auto count = static_cast<float>(last - first);
        float position = 0;
        float gap = 0;
        switch (style.justify_content) {
            case JustifyContent::FlexStart:
                break;
            case JustifyContent::FlexEnd:
                position = free;
                break;
            case JustifyContent::Center:
                position = free / 2;
                break;
            case JustifyContent::SpaceBetween:
                // Example: main size 300 with three 60-wide items leaves 120 free. Space-between
                // puts them at 0, 120 and 240. Space-around gives a gap of 40 and puts them at 20,
                // 100 and 180.
                gap = count > 1 && free > 0 ? free / (count - 1) : 0;
                break;
            case JustifyContent::SpaceAround:
                gap = free > 0 ? free / count : 0;
                position = gap / 2;
                break;
        }
        for (std::size_t i = first; i < last; ++i) {
            Item& item = items[i];
            Element& child = *item.element;
            float offset = 0;
            switch (style.align_items) {
                case AlignItems::Stretch:
                    // Only row items with an auto height are stretched. Each is laid out again
                    // with its current border-box width, and its height is forced to the line's
                    // cross size minus its vertical margins.
                    if (row && child.style_.height.IsAuto()) {
                        Sizing sizing;
                        sizing.width = child.box_.size.x;
                        sizing.height = std::max(0.0f, line_cross - vertical(child.box_.margin));
                        item.outer = layoutBox(child, {0, 0}, width, height, sizing);
                    }
                    break;
                case AlignItems::FlexStart:
                    break;
                case AlignItems::FlexEnd:
                    offset = line_cross - across(item);
                    break;
                case AlignItems::Center:
                    offset = (line_cross - across(item)) / 2;
                    break;
            }
            const Vector2f at =
                row ? Vector2f{position, cross_offset + offset} : Vector2f{cross_offset + offset, position};
            translate(child, {origin.x + at.x, origin.y + at.y});
            position += along(item) + gap;
        }
        cross_offset += line_cross;
    }
    // A row's height is the sum of its lines' cross sizes. A column's height is the sum of all its
    // items' outer heights.
    if (row) {
        return cross_offset;
    }
    float total = 0;
    for (const Item& item : items) {
        total += item.outer.y;
    }
    return total;
}

// Moves a box and its whole subtree, text fragments included, without marking anything dirty.
void LayoutEngine::translate(Element& element, Vector2f delta) {
    element.box_.position = element.box_.position + delta;
    if (auto* text = dynamic_cast<ElementText*>(&element)) {
        for (auto& fragment : text->fragments_) {
            fragment.baseline = fragment.baseline + delta;
        }
    }
    for (const auto& child : element.children_) {
        translate(*child, delta);
    }
}

// Percentage margins, paddings and borders count as 0. Example: width 100px, margins 5+5, paddings
// 10+10, borders 1+1 give a frame of 32. That is 132 for content-box and 110 for border-box, where
// only the margins are added.
float LayoutEngine::outerMaxContent(Element& element) {
    const ComputedStyle& style = element.style_;
    float frame = 0;
    for (const int side : {kLeft, kRight}) {
        frame += style.margin[side].Resolve(0) + style.padding[side].Resolve(0) + style.border_width[side];
    }
    if (style.width.unit == Unit::Px) {
        return style.width.value + frame -
               (style.box_sizing == BoxSizing::BorderBox
                    ? frame - style.margin[kLeft].Resolve(0) - style.margin[kRight].Resolve(0)
                    : 0);
    }
    return maxContent(element) + frame;
}

// An image counts its natural width and a field its measured value. Other elements sum inline
// content into a run, and each block child ends a run, so the widest run or block wins. Inside a
// row flex nothing ends a run, so all children add up.
float LayoutEngine::maxContent(Element& element) {
    if (element.GetTagName() == "img") {
        return static_cast<float>(imageSize(element).x);
    }
    if (const auto* field = dynamic_cast<const ElementFormControl*>(&element)) {
        return measure(element.style_, field->GetValue());
    }
    const bool row_flex =
        element.style_.display == Display::Flex && element.style_.flex_direction == FlexDirection::Row;
    float widest = 0;
    float run = 0;
    for (const auto& child : element.children_) {
        const ComputedStyle& style = child->style_;
        if (const std::string* text = child->GetText()) {
            // Each run of whitespace collapses to one space, keeping one at the start or end, as
            // the text would lay out when unwrapped.
            std::string collapsed;
            for (const char c : *text) {
                if (!isSpace(c)) {
                    collapsed += c;
                } else if (collapsed.empty() || collapsed.back() != ' ') {
                    collapsed += ' ';
                }
            }
            run += measure(style, collapsed);
            continue;
        }
        if (style.display == Display::None || style.position == Position::Absolute) {
            continue;
        }
        const bool block = style.display == Display::Block || style.display == Display::Flex;
        if (block && !row_flex) {
            widest = std::max({widest, run, outerMaxContent(*child)});
            run = 0;
        } else if (style.display == Display::Inline && !isField(*child) && child->GetTagName() != "img") {
            // A plain inline element adds only its content, without its padding or border.
            run += maxContent(*child);
        } else {
            run += outerMaxContent(*child);
        }
    }
    return std::max(widest, run);
}

}  // namespace uidoc
