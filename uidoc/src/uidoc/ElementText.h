#pragma once

#include <string>
#include <vector>

#include "uidoc/Element.h"

namespace uidoc {

class FontFaceSize;

// A run of text inside an element, styled by its parent. Layout cuts it
// into words and places them on lines.
class ElementText : public Element {
public:
    explicit ElementText(std::string text);

    const std::string* GetText() const override { return &text_; }
    void SetText(std::string text);

private:
    friend class LayoutEngine;
    friend class GeometryBuilder;

    // One placed piece of the text: bytes [begin, end) with the left end of
    // its baseline, in context pixels before scrolling.
    struct Fragment {
        std::size_t begin;
        std::size_t end;
        Vector2f baseline;
        float width;
        bool operator==(const Fragment&) const = default;
    };

    std::string text_;
    std::vector<Fragment> fragments_;
    // The fragments the geometry was compiled from, relative to the parent's box.
    std::vector<Fragment> compiled_;
};

}  // namespace uidoc
