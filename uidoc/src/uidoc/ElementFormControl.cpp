/*
 * Implements editing for a text control: value_ holds UTF-8 bytes, caret_ and anchor_ are byte
 * offsets bounding the selection, and key, text and pointer input move them or edit the text.
 * Every edit ends in changed, which marks geometry and layout dirty so the control is redrawn at
 * the next update. A single-line control mirrors its value attribute into the text; multi-line
 * ones accept newlines and use line-based Home, End and caret placement.
 */
#include "uidoc/ElementFormControl.h"

#include <algorithm>
#include <charconv>
#include <limits>

#include "uidoc/CoreState.h"
#include "uidoc/FontEngine.h"
#include "uidoc/Input.h"
#include "uidoc/LayoutEngine.h"
#include "uidoc/StringUtilities.h"

namespace uidoc {

namespace {

constexpr char32_t kReplacement = 0xFFFD;

}  // namespace

ElementFormControl::ElementFormControl(std::string tag) : Element(std::move(tag)) {}

void ElementFormControl::SetValue(const std::string& value) {
    value_ = value;
    // The caret and anchor both go to the end, collapsing any selection.
    caret_ = anchor_ = value_.size();
    changed();
}

void ElementFormControl::OnAttributeChange(const std::string& name) {
    if (name == "value" && !multiLine()) {
        const std::string* value = GetAttribute("value");
        SetValue(value != nullptr ? *value : std::string());
    }
}

std::size_t ElementFormControl::maxLength() const {
    const std::string* text = GetAttribute("maxlength");
    std::size_t limit = 0;
    // A missing, negative or non-numeric maxlength means no limit; from_chars reads leading
    // digits, so "12px" gives 12.
    if (text == nullptr || std::from_chars(text->data(), text->data() + text->size(), limit).ec != std::errc{}) {
        return std::numeric_limits<std::size_t>::max();
    }
    return limit;
}

std::size_t ElementFormControl::previousPoint(std::size_t at) const {
    // Steps back over continuation bytes (10xxxxxx) to the start of the previous code point; from
    // offset 2 after the two-byte "é" it returns 0.
    while (at > 0) {
        --at;
        if ((static_cast<unsigned char>(value_[at]) & 0xC0) != 0x80) {
            break;
        }
    }
    return at;
}

std::size_t ElementFormControl::nextPoint(std::size_t at) const {
    if (at >= value_.size()) {
        return value_.size();
    }
    std::size_t length = 0;
    StringUtilities::DecodeUTF8(value_, at, length);
    return std::min(at + length, value_.size());
}

std::string ElementFormControl::selectedText() const {
    const auto [from, to] = std::minmax(caret_, anchor_);
    return value_.substr(from, to - from);
}

void ElementFormControl::eraseSelection() {
    const auto [from, to] = std::minmax(caret_, anchor_);
    value_.erase(from, to - from);
    caret_ = anchor_ = from;
}

void ElementFormControl::moveCaret(std::size_t to, bool extend) {
    caret_ = to;
    if (!extend) {
        anchor_ = to;
    }
    changed();
}

void ElementFormControl::insert(const std::string& text) {
    // The selection is deleted first, so typing replaces it and its length frees room.
    eraseSelection();
    std::string accepted;
    std::size_t room = maxLength();
    const std::size_t held = StringUtilities::LengthUTF8(value_);
    // Room is counted in code points: maxlength 5 with "abc" held accepts at most two more.
    room = room > held ? room - held : 0;
    for (std::size_t i = 0; i < text.size() && room > 0;) {
        std::size_t length = 0;
        const char32_t c = StringUtilities::DecodeUTF8(text, i, length);
        // Undecodable bytes are dropped one at a time, as are control characters, except a newline
        // in a multi-line control.
        const bool broken = c == kReplacement && length == 1;
        if (!broken && (c >= 0x20 || (c == '\n' && multiLine()))) {
            accepted.append(text, i, length);
            --room;
        }
        i += length;
    }
    value_.insert(caret_, accepted);
    caret_ = anchor_ = caret_ + accepted.size();
    changed();
}

void ElementFormControl::OnKeyDown(Event& event) {
    const int key = event.GetParameter<int>("key_identifier", Input::KI_UNKNOWN);
    const bool ctrl = event.GetParameter<int>("ctrl_key", 0) != 0;
    const bool shift = event.GetParameter<int>("shift_key", 0) != 0;
    const bool selection = caret_ != anchor_;
    SystemInterface& system = Core().System();
    switch (key) {
        case Input::KI_LEFT:
            // With a selection and no shift, the arrows collapse it to its start for Left and its
            // end for Right instead of moving a character.
            moveCaret(selection && !shift ? std::min(caret_, anchor_) : previousPoint(caret_), shift);
            break;
        case Input::KI_RIGHT:
            moveCaret(selection && !shift ? std::max(caret_, anchor_) : nextPoint(caret_), shift);
            break;
        case Input::KI_HOME: {
            // Home searches back from the character before the caret for a newline; at caret 0 the
            // search is skipped so caret_ - 1 cannot wrap.
            const std::size_t line = multiLine() && caret_ > 0 ? value_.rfind('\n', caret_ - 1) : std::string::npos;
            moveCaret(line == std::string::npos ? 0 : line + 1, shift);
            break;
        }
        case Input::KI_END:
            moveCaret(multiLine() ? std::min(value_.find('\n', caret_), value_.size()) : value_.size(), shift);
            break;
        case Input::KI_BACK:
            if (!selection) {
                // With no selection, the code point before the caret becomes the selection and is
                // erased; at offset 0 nothing changes.
                anchor_ = previousPoint(caret_);
            }
            eraseSelection();
            changed();
            break;
        case Input::KI_DELETE:
            if (!selection) {
                anchor_ = nextPoint(caret_);
            }
            eraseSelection();
            changed();
            break;
        case Input::KI_RETURN:
        case Input::KI_NUMPADENTER:
            if (multiLine()) {
                insert("\n");
            }
            break;
        case Input::KI_A:
            if (ctrl) {
                anchor_ = 0;
                moveCaret(value_.size(), true);
            }
            break;
        case Input::KI_C:
        case Input::KI_X:
            if (ctrl && selection) {
                system.SetClipboardText(selectedText());
                if (key == Input::KI_X) {
                    eraseSelection();
                    changed();
                }
            }
            break;
        case Input::KI_V:
            if (ctrl) {
                std::string text;
                system.GetClipboardText(text);
                insert(text);
            }
            break;
        default:
            break;
    }
}

void ElementFormControl::OnTextInput(const std::string& text) { insert(text); }

float ElementFormControl::horizontalScroll(float content_width) const {
    FontFaceSize* font = LayoutEngine::FontOf(GetComputedStyle());
    if (multiLine() || font == nullptr) {
        return 0;
    }
    // The offset keeps the caret plus one pixel visible; a caret at 250 in a content width of 200
    // gives 51.
    const float caret = font->MeasureText(std::string_view(value_).substr(0, caret_));
    return std::max(0.0f, caret + 1 - content_width);
}

void ElementFormControl::placeCaret(Vector2f point) {
    const ComputedStyle& style = GetComputedStyle();
    FontFaceSize* font = LayoutEngine::FontOf(style);
    if (font == nullptr) {
        return;
    }
    const Rectanglef box = GetBorderBox();
    const float left = box.Left() + style.border_width[kLeft] + style.padding[kLeft].Resolve(0);
    const float right = box.Right() - style.border_width[kRight] - style.padding[kRight].Resolve(0);
    const float top = box.Top() + style.border_width[kTop] + style.padding[kTop].Resolve(0);
    std::size_t at = 0;
    for (int line = static_cast<int>((point.y - top) / style.LineHeight()); line > 0 && multiLine(); --line) {
        const std::size_t next = value_.find('\n', at);
        if (next == std::string::npos) {
            break;
        }
        at = next + 1;
    }
    float x = left - horizontalScroll(right - left);
    while (at < value_.size() && value_[at] != '\n') {
        std::size_t length = 0;
        const float advance = font->GetGlyph(StringUtilities::DecodeUTF8(value_, at, length)).advance;
        // A click before a glyph's midpoint lands before it; past the midpoint, after it.
        if (point.x < x + advance / 2) {
            break;
        }
        x += advance;
        at += length;
    }
    moveCaret(at, false);
}

void ElementFormControl::changed() {
    // Style is not dirtied, since edits change only the text, caret and selection.
    DirtyGeometry();
    DirtyLayout();
}

}  // namespace uidoc
