#pragma once

#include <string>

#include "uidoc/Element.h"

namespace uidoc {

// A text field: input type="text" (one line, maxlength in code points) or
// textarea (Return breaks lines). Holds the value, the caret and the
// selection; edits with the keys, the clipboard and text input.
class ElementFormControl : public Element {
public:
    explicit ElementFormControl(std::string tag);

    const std::string& GetValue() const { return value_; }
    void SetValue(const std::string& value);

    // The caret and selection anchor as byte offsets into the value.
    std::size_t GetCaret() const { return caret_; }
    std::size_t GetSelectionAnchor() const { return anchor_; }

protected:
    void OnKeyDown(Event& event) override;
    void OnTextInput(const std::string& text) override;
    void OnAttributeChange(const std::string& name) override;

private:
    friend class Context;
    friend class GeometryBuilder;
    friend class MarkupParser;

    // How far a one-line field's text is shifted left to keep the caret in
    // its content box of that width.
    float horizontalScroll(float content_width) const;
    // Puts the caret at the character nearest a point (context pixels).
    void placeCaret(Vector2f point);

    bool multiLine() const { return GetTagName() == "textarea"; }
    std::size_t maxLength() const;
    void insert(const std::string& text);
    void eraseSelection();
    std::string selectedText() const;
    void moveCaret(std::size_t to, bool extend);
    std::size_t previousPoint(std::size_t at) const;
    std::size_t nextPoint(std::size_t at) const;
    void changed();

    std::string value_;
    std::size_t caret_ = 0;
    std::size_t anchor_ = 0;
};

}  // namespace uidoc
