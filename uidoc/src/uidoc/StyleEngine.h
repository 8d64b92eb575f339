#pragma once

namespace uidoc {

class Element;
class ElementDocument;
struct ComputedStyle;

// The cascade: sheet rules by specificity then order (those of @media
// blocks only while their condition holds), then inline properties, over
// the inherited values of the parent.
class StyleEngine {
public:
    // Restyles what changed since the last call; everything when all is set.
    static void Update(ElementDocument& document, bool all);

private:
    static void restyle(Element& element, const ComputedStyle* parent, bool force, const ElementDocument& document);
    static void compute(Element& element, const ComputedStyle* parent, const ElementDocument& document);
};

}  // namespace uidoc
