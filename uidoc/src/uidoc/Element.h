#pragma once

#include <array>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "uidoc/ComputedStyle.h"
#include "uidoc/Event.h"
#include "uidoc/Properties.h"
#include "uidoc/ScrollIntoViewOptions.h"
#include "uidoc/Types.h"

namespace uidoc {

class Context;
class ElementDocument;
class EventListener;

// One node of a document: a tag with attributes, classes, pseudo-classes,
// inline properties, listeners and children. Its computed style, box and
// compiled geometry are kept here and refreshed by the context's Update.
class Element {
public:
    explicit Element(std::string tag);
    virtual ~Element();
    Element(const Element&) = delete;
    Element& operator=(const Element&) = delete;

    const std::string& GetTagName() const { return tag_; }
    const std::string& GetId() const { return id_; }
    void SetId(const std::string& id) { SetAttribute("id", id); }

    // The attribute's text, or null when the element has none of that name.
    const std::string* GetAttribute(const std::string& name) const;
    bool HasAttribute(const std::string& name) const { return GetAttribute(name) != nullptr; }
    void SetAttribute(const std::string& name, const std::string& value);
    void RemoveAttribute(const std::string& name);

    void SetClass(const std::string& name, bool activate);
    bool IsClassSet(const std::string& name) const;
    void SetPseudoClass(const std::string& name, bool activate);
    bool IsPseudoClassSet(const std::string& name) const;

    // An inline declaration that outranks every sheet; false (logged) when
    // it does not parse.
    bool SetProperty(const std::string& name, const std::string& value);

    // The markup of the children; the text last given to SetInnerRML, byte
    // for byte, until the children change otherwise.
    std::string GetInnerRML() const;
    void SetInnerRML(const std::string& rml);

    Element* AppendChild(ElementPtr child);
    // Takes a child out; its listeners are detached.
    ElementPtr RemoveChild(Element* child);
    int GetNumChildren() const { return static_cast<int>(children_.size()); }
    Element* GetChild(int index) const;

    Element* GetParentNode() const { return parent_; }
    ElementDocument* GetOwnerDocument() const;
    Context* GetContext() const;

    Element* GetElementById(const std::string& id);
    // The first element below this one matching the selector.
    Element* QuerySelector(const std::string& selector);
    void GetElementsByTagName(std::vector<Element*>& elements, const std::string& tag);

    // False when the element cannot take the focus (not focusable, disabled
    // or not displayed, itself or an ancestor).
    bool Focus(bool focus_visible = false);
    void Blur();
    void ScrollIntoView(ScrollIntoViewOptions options = {});

    void AddEventListener(EventId event, EventListener* listener, bool in_capture_phase = false);
    void RemoveEventListener(EventId event, EventListener* listener, bool in_capture_phase = false);

    // The border box in context pixels after the last Update, scrolling
    // included; inline elements give the bounds of their text.
    Rectanglef GetBorderBox() const;
    float GetScrollTop() const { return scroll_top_; }
    const ComputedStyle& GetComputedStyle() const { return style_; }

    // Text node contents; empty for other elements.
    virtual const std::string* GetText() const { return nullptr; }

protected:
    // Marks this element to be restyled (and laid out again) at the next Update.
    void DirtyStyle();
    void DirtyLayout();
    void DirtyGeometry() { geometry_dirty_ = true; }
    // A default action for a key event that reached this element unstopped.
    virtual void OnKeyDown(Event&) {}
    virtual void OnTextInput(const std::string&) {}
    virtual void OnAttributeChange(const std::string&) {}

private:
    friend class Context;
    friend class ElementDocument;
    friend class LayoutEngine;
    friend class GeometryBuilder;
    friend class StyleEngine;
    friend class MarkupParser;

    struct Listener {
        EventId event;
        EventListener* listener;
        bool capture;
    };

    // The layout results, in context pixels before scrolling.
    struct Box {
        Vector2f position;  // border box, top left
        Vector2f size;      // border box
        std::array<float, 4> margin{};
        std::array<float, 4> border{};
        std::array<float, 4> padding{};
        float content_height = 0;  // extent of the children, for scrolling
        bool displayed = false;
    };

    void detachListeners();
    void setParent(Element* parent) { parent_ = parent; }
    void childrenChanged();
    void serialise(std::string& out) const;

    std::string tag_;
    std::string id_;
    std::vector<std::pair<std::string, std::string>> attributes_;
    std::vector<std::string> classes_;
    std::vector<std::string> pseudo_classes_;
    std::vector<Declaration> inline_properties_;
    std::vector<Listener> listeners_;
    Element* parent_ = nullptr;
    std::vector<ElementPtr> children_;
    std::optional<std::string> inner_rml_;

    ComputedStyle style_;
    bool style_dirty_ = true;
    bool child_style_dirty_ = true;
    Box box_;
    float scroll_top_ = 0;
    // Compiled in the element's own coordinates and drawn translated; a
    // font page is looked up when drawn, since its texture is regenerated.
    struct Geometry {
        CompiledGeometryHandle handle = 0;
        int font_page = -1;
        TextureHandle texture = 0;
        bool inside = false;  // drawn within the element's own clip
    };
    std::vector<Geometry> geometry_;
    bool geometry_dirty_ = true;
    Vector2f geometry_size_;
};

}  // namespace uidoc
