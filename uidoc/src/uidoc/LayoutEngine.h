#pragma once

#include <vector>

#include "uidoc/Types.h"

namespace uidoc {

class Element;
class ElementDocument;
class ElementText;
class FontFaceSize;
struct ComputedStyle;

// Boxes from computed styles: block flow with inline runs wrapped at
// spaces (inline-blocks among the words, text-align), flex rows and
// columns (wrap, justify-content, align-items), absolute boxes placed
// against their parent's padding box, min and max sizes, box-sizing. No
// margin collapsing.
class LayoutEngine {
public:
    static void Layout(ElementDocument& document, Vector2i viewport);

    // The face a style draws with, or null when no font is loaded.
    static FontFaceSize* FontOf(const ComputedStyle& style);

private:
    struct Sizing {
        float width = -1;   // border box, forced by a flex line
        float height = -1;  // border box, forced by stretching
        bool shrink = false;
    };

    struct Atom {
        enum class Kind {
            Word,
            Space,
            Box
        } kind;
        ElementText* text = nullptr;
        std::size_t begin = 0;
        std::size_t end = 0;
        Element* box = nullptr;
        float width = 0;
        float ascent = 0;
        float descent = 0;
    };

    static Vector2f layoutBox(Element& element, Vector2f origin, float cb_width, float cb_height, Sizing sizing);
    static float layoutFlow(Element& element, Vector2f origin, float width, float height);
    static float layoutFlex(Element& element, Vector2f origin, float width, float height);
    static void layoutAbsolute(Element& element, Vector2f origin, Vector2f size);
    static void collectInline(Element& element, std::vector<Atom>& atoms, float width, bool& after_space);
    static float placeRun(Element& container, std::vector<Atom>& atoms, Vector2f origin, float width);
    static void boundInline(Element& element);
    static float maxContent(Element& element);
    static float outerMaxContent(Element& element);
    static Vector2i imageSize(Element& element);
    static void translate(Element& element, Vector2f delta);
    static void clearDisplayed(Element& element);
};

}  // namespace uidoc
