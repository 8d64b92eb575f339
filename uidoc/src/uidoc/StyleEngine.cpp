/*
 * Brings computed styles up to date by walking the element tree from the document. restyle
 * recomputes an element whose style is dirty, or every element when forced. It then forces all of
 * that element's descendants, since they inherit from it. It descends into an unchanged element
 * only when a child is flagged dirty. compute builds one element's style from inherited values,
 * matching sheet rules and inline properties, and marks its geometry dirty.
 */
#include "uidoc/StyleEngine.h"

#include "uidoc/Context.h"
#include "uidoc/ElementDocument.h"
#include "uidoc/StyleSheet.h"

namespace uidoc {

void StyleEngine::Update(ElementDocument& document, bool all) {
    if (all || document.child_style_dirty_) {
        // The document is the root and has no parent, so it starts from default values.
        restyle(document, nullptr, all, document);
    }
}

void StyleEngine::restyle(Element& element, const ComputedStyle* parent, bool force, const ElementDocument& document) {
    if (force || element.style_dirty_) {
        compute(element, parent, document);
        // Once an element changes, every descendant is recomputed, because the values it inherits
        // may have changed.
        force = true;
    }
    if (force || element.child_style_dirty_) {
        for (const auto& child : element.children_) {
            restyle(*child, &element.style_, force, document);
        }
    }
    // The flags are cleared only after the children are done, so every visited subtree is left
    // clean.
    element.style_dirty_ = false;
    element.child_style_dirty_ = false;
}

void StyleEngine::compute(Element& element, const ComputedStyle* parent, const ElementDocument& document) {
    ComputedStyle style;
    if (parent != nullptr) {
        style.color = parent->color;
        style.font_family = parent->font_family;
        style.font_size = parent->font_size;
        style.font_weight = parent->font_weight;
        style.text_align = parent->text_align;
        style.visibility = parent->visibility;
        style.cursor = parent->cursor;
    }
    // Text nodes take only the inherited values and skip rule matching.
    if (element.GetText() != nullptr) {
        element.style_ = style;
        element.geometry_dirty_ = true;
        return;
    }
    if (&element == &document) {
        style.display = Display::Block;
    }
    const Context* context = document.GetContext();
    // Without a context, media conditions are checked against a 0 by 0 viewport and a ratio of 1.
    const Vector2i dimensions = context != nullptr ? context->GetDimensions() : Vector2i{};
    const float dp_ratio = context != nullptr ? context->GetDensityIndependentPixelRatio() : 1.0f;

    std::vector<const Declaration*> declarations;
    // Rules() is sorted by specificity then order, so later declarations in this list win when
    // applied. Inline properties go last and override all sheet rules.
    for (const StyleSheet::Rule& rule : document.sheet_.Rules()) {
        if ((!rule.in_media || rule.media.Matches(dimensions, dp_ratio)) && StyleSheet::Matches(rule, element)) {
            for (const Declaration& declaration : rule.declarations) {
                declarations.push_back(&declaration);
            }
        }
    }
    for (const Declaration& declaration : element.inline_properties_) {
        declarations.push_back(&declaration);
    }
    const float parent_font_size = style.font_size;
    // Font size first: em lengths of every other property depend on it.
    for (const Declaration* declaration : declarations) {
        if (declaration->id == PropertyId::FontSize) {
            ApplyDeclaration(*declaration, style, parent_font_size, dp_ratio);
        }
    }
    for (const Declaration* declaration : declarations) {
        if (declaration->id != PropertyId::FontSize) {
            ApplyDeclaration(*declaration, style, parent_font_size, dp_ratio);
        }
    }
    element.style_ = std::move(style);
    element.geometry_dirty_ = true;
}

}  // namespace uidoc
