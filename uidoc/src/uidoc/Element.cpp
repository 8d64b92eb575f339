/*
 * Implements the document tree node: attribute edits are mirrored into the id, class list and
 * inline declarations, and every change marks style or layout dirty so the owning context
 * recomputes at its next update. Children are owned through ElementPtr; removal notifies the
 * context, detaches listeners across the subtree and clears the parent link. Markup is produced by
 * serialising children, except that text given to SetInnerRML is kept and returned verbatim until
 * the children change. Queries walk the subtree depth first in child order and never test the
 * element itself.
 */
#include "uidoc/Element.h"

#include <algorithm>

#include "keplin/log.h"
#include "uidoc/Context.h"
#include "uidoc/CoreState.h"
#include "uidoc/ElementDocument.h"
#include "uidoc/EventListener.h"
#include "uidoc/MarkupParser.h"
#include "uidoc/RenderInterface.h"
#include "uidoc/StringUtilities.h"
#include "uidoc/StyleSheet.h"

namespace uidoc {

namespace {

// Splits on spaces, tabs and line breaks, dropping empty runs; "a  b\t" gives {"a", "b"}.
// Duplicates are kept.
std::vector<std::string> splitClasses(const std::string& text) {
    std::vector<std::string> out;
    std::size_t i = 0;
    while (i < text.size()) {
        const std::size_t start = text.find_first_not_of(" \t\r\n", i);
        if (start == std::string::npos) {
            break;
        }
        // find_first_of gives npos for the last word, which is clamped to the string's end.
        const std::size_t end = std::min(text.find_first_of(" \t\r\n", start), text.size());
        out.push_back(text.substr(start, end - start));
        i = end;
    }
    return out;
}

std::string joinClasses(const std::vector<std::string>& classes) {
    std::string out;
    for (const auto& name : classes) {
        out += out.empty() ? "" : " ";
        out += name;
    }
    return out;
}

// Adds or removes a name and reports whether the set changed; adding a present name or removing an
// absent one returns false, so callers skip restyling.
bool setMember(std::vector<std::string>& set, const std::string& name, bool activate) {
    const auto found = std::find(set.begin(), set.end(), name);
    if (activate == (found != set.end())) {
        return false;
    }
    if (activate) {
        set.push_back(name);
    } else {
        set.erase(found);
    }
    return true;
}

}  // namespace

Element::Element(std::string tag) : tag_(std::move(tag)) {}

// Compiled geometry is returned to the render interface only when one is installed; without one
// the handles are left alone.
Element::~Element() {
    if (RenderInterface* render = Core().render) {
        for (const Geometry& geometry : geometry_) {
            render->ReleaseGeometry(geometry.handle);
        }
    }
}

const std::string* Element::GetAttribute(const std::string& name) const {
    for (const auto& [key, value] : attributes_) {
        if (key == name) {
            return &value;
        }
    }
    return nullptr;
}

void Element::SetAttribute(const std::string& name, const std::string& value) {
    auto found = std::find_if(attributes_.begin(), attributes_.end(), [&](const auto& a) { return a.first == name; });
    if (found == attributes_.end()) {
        attributes_.emplace_back(name, value);
    } else {
        found->second = value;
    }
    // The mirrored fields are rebuilt from the new text, so a style attribute replaces every
    // inline property set earlier by SetProperty.
    if (name == "id") {
        id_ = value;
    } else if (name == "class") {
        classes_ = splitClasses(value);
    } else if (name == "style") {
        inline_properties_.clear();
        std::size_t at = 0;
        // Declarations are split on ';' and each at its first ':'; "color: red; bad; width: 5px"
        // sets two properties and skips "bad". Ones that fail to parse are logged by SetProperty.
        while (at < value.size()) {
            const std::size_t end = std::min(value.find(';', at), value.size());
            const std::string declaration = value.substr(at, end - at);
            if (const std::size_t colon = declaration.find(':'); colon != std::string::npos) {
                SetProperty(declaration.substr(0, colon), declaration.substr(colon + 1));
            }
            at = end + 1;
        }
    }
    DirtyStyle();
    OnAttributeChange(name);
}

void Element::RemoveAttribute(const std::string& name) {
    const auto found =
        std::find_if(attributes_.begin(), attributes_.end(), [&](const auto& a) { return a.first == name; });
    if (found == attributes_.end()) {
        return;
    }
    attributes_.erase(found);
    if (name == "id") {
        id_.clear();
    } else if (name == "class") {
        classes_.clear();
    } else if (name == "style") {
        inline_properties_.clear();
    }
    DirtyStyle();
    OnAttributeChange(name);
}

void Element::SetClass(const std::string& name, bool activate) {
    if (!setMember(classes_, name, activate)) {
        return;
    }
    const std::string joined = joinClasses(classes_);
    // The class attribute is kept in step by rewriting it from the list, but OnAttributeChange is
    // not called here.
    auto found = std::find_if(attributes_.begin(), attributes_.end(), [](const auto& a) { return a.first == "class"; });
    if (found == attributes_.end()) {
        attributes_.emplace_back("class", joined);
    } else {
        found->second = joined;
    }
    DirtyStyle();
}

bool Element::IsClassSet(const std::string& name) const {
    return std::find(classes_.begin(), classes_.end(), name) != classes_.end();
}

void Element::SetPseudoClass(const std::string& name, bool activate) {
    if (setMember(pseudo_classes_, name, activate)) {
        DirtyStyle();
    }
}

bool Element::IsPseudoClassSet(const std::string& name) const {
    return std::find(pseudo_classes_.begin(), pseudo_classes_.end(), name) != pseudo_classes_.end();
}

bool Element::SetProperty(const std::string& name, const std::string& value) {
    std::vector<Declaration> parsed;
    std::string error;
    if (!ParseDeclaration(name, value, parsed, error)) {
        keplin::warn("uidoc", "property of <{}> skipped: {}", tag_, error);
        return false;
    }
    // One declaration may parse into several; each replaces any earlier one for the same property
    // and moves to the end.
    for (const Declaration& declaration : parsed) {
        std::erase_if(inline_properties_, [&](const Declaration& d) { return d.id == declaration.id; });
        inline_properties_.push_back(declaration);
    }
    DirtyStyle();
    return true;
}

std::string Element::GetInnerRML() const {
    // The cached copy is returned verbatim; childrenChanged clears it whenever a child is added or
    // removed.
    if (inner_rml_) {
        return *inner_rml_;
    }
    std::string out;
    for (const auto& child : children_) {
        child->serialise(out);
    }
    return out;
}

void Element::serialise(std::string& out) const {
    // Text nodes write their encoded text only; other elements write their attributes in insertion
    // order and recurse through GetInnerRML, so a child's own cached text is reused.
    if (const std::string* text = GetText()) {
        out += StringUtilities::EncodeRml(*text);
        return;
    }
    out += "<" + tag_;
    for (const auto& [name, value] : attributes_) {
        out += " " + name + "=\"" + StringUtilities::EncodeRml(value) + "\"";
    }
    out += ">" + GetInnerRML() + "</" + tag_ + ">";
}

void Element::SetInnerRML(const std::string& rml) {
    // Children are removed from the back; a removed child goes to the context when attached,
    // otherwise it is destroyed when the loop step ends.
    while (!children_.empty()) {
        ElementPtr removed = RemoveChild(children_.back().get());
        if (Context* context = GetContext()) {
            context->retire(std::move(removed));
        }
    }
    MarkupParser::ParseFragment(*this, rml);
    // Set after parsing because each AppendChild during parsing resets the cache through
    // childrenChanged.
    inner_rml_ = rml;
}

Element* Element::AppendChild(ElementPtr child) {
    Element* added = child.get();
    // The parent is set first so DirtyStyle can reach the ancestors and the context.
    added->setParent(this);
    children_.push_back(std::move(child));
    added->DirtyStyle();
    childrenChanged();
    return added;
}

ElementPtr Element::RemoveChild(Element* child) {
    const auto found =
        std::find_if(children_.begin(), children_.end(), [&](const auto& c) { return c.get() == child; });
    if (found == children_.end()) {
        return nullptr;
    }
    // The context is told while the child is still linked, since GetContext walks the parent chain
    // and would find nothing afterwards.
    if (Context* context = GetContext()) {
        context->elementDetached(child);
    }
    child->detachListeners();
    ElementPtr removed = std::move(*found);
    children_.erase(found);
    removed->setParent(nullptr);
    childrenChanged();
    return removed;
}

void Element::childrenChanged() {
    inner_rml_.reset();
    DirtyLayout();
}

Element* Element::GetChild(int index) const {
    // Out-of-range indices, negative ones included, give null.
    return index >= 0 && index < GetNumChildren() ? children_[static_cast<std::size_t>(index)].get() : nullptr;
}

ElementDocument* Element::GetOwnerDocument() const {
    const Element* root = this;
    while (root->parent_ != nullptr) {
        root = root->parent_;
    }
    // Null for a subtree not rooted at a document, such as a child just removed.
    return dynamic_cast<ElementDocument*>(const_cast<Element*>(root));
}

Context* Element::GetContext() const {
    const ElementDocument* document = GetOwnerDocument();
    return document != nullptr ? document->GetContext() : nullptr;
}

Element* Element::GetElementById(const std::string& id) {
    for (const auto& child : children_) {
        // Pre-order: a child is tested before its own descendants; this element itself is not.
        if (child->id_ == id) {
            return child.get();
        }
        if (Element* found = child->GetElementById(id)) {
            return found;
        }
    }
    return nullptr;
}

Element* Element::QuerySelector(const std::string& selector) {
    StyleSheet sheet;
    // The selector is parsed as a rule with an empty body and only the first rule is matched; text
    // nodes are skipped, and a selector that yields no rule gives null.
    sheet.Parse(selector + " {}", "selector");
    if (sheet.Rules().empty()) {
        return nullptr;
    }
    for (const auto& child : children_) {
        if (child->GetText() == nullptr && StyleSheet::Matches(sheet.Rules().front(), *child)) {
            return child.get();
        }
        if (Element* found = child->QuerySelector(selector)) {
            return found;
        }
    }
    return nullptr;
}

void Element::GetElementsByTagName(std::vector<Element*>& elements, const std::string& tag) {
    for (const auto& child : children_) {
        if (child->tag_ == tag) {
            elements.push_back(child.get());
        }
        child->GetElementsByTagName(elements, tag);
    }
}

bool Element::Focus(bool) {
    Context* context = GetContext();
    // The argument is unused; the context decides whether the element can take the focus.
    return context != nullptr && context->focusElement(this);
}

void Element::Blur() {
    Context* context = GetContext();
    // Only an element that holds the focus clears it.
    if (context != nullptr && context->GetFocusElement() == this) {
        context->focusElement(nullptr);
    }
}

void Element::ScrollIntoView(ScrollIntoViewOptions options) {
    const float top = box_.position.y;
    const float bottom = top + box_.size.y;
    // Each displayed ancestor with overflow-y auto is a scroller; its scroll top is set so the
    // element's unscrolled position, taken relative to the scroller's inner top edge, meets the
    // alignment.
    for (Element* scroller = parent_; scroller != nullptr; scroller = scroller->parent_) {
        if (scroller->style_.overflow_y != Overflow::Auto || !scroller->box_.displayed) {
            continue;
        }
        const Box& box = scroller->box_;
        const float inner_top = box.position.y + box.border[kTop];
        const float client = box.size.y - box.border[kTop] - box.border[kBottom];
        const float relative_top = top - inner_top;
        const float relative_bottom = bottom - inner_top;
        float scroll = scroller->scroll_top_;
        switch (options.vertical) {
            case ScrollAlignment::Start:
                scroll = relative_top;
                break;
            case ScrollAlignment::End:
                scroll = relative_bottom - client;
                break;
            case ScrollAlignment::Center:
                scroll = (relative_top + relative_bottom - client) / 2;
                break;
            case ScrollAlignment::Nearest:
                // Nearest scrolls only when the box sticks out; with client 100 and scroll 0 a box
                // at 150..180 gives min(150, 80) = 80, aligning its bottom, while a box taller
                // than the client is aligned by its top.
                if (relative_top < scroll) {
                    scroll = relative_top;
                } else if (relative_bottom > scroll + client) {
                    scroll = std::min(relative_top, relative_bottom - client);
                }
                break;
        }
        // The result is clamped to 0..content height minus client; content 300 with client 100
        // caps it at 200.
        const float limit = std::max(0.0f, box.content_height - client);
        scroller->scroll_top_ = std::clamp(scroll, 0.0f, limit);
        if (options.parentage == ScrollParentage::Closest) {
            break;
        }
    }
}

void Element::AddEventListener(EventId event, EventListener* listener, bool in_capture_phase) {
    // The listener must be non-null; adding the same triple twice keeps two entries, and
    // RemoveEventListener takes out one at a time.
    listeners_.push_back({event, listener, in_capture_phase});
    listener->OnAttach(this);
}

void Element::RemoveEventListener(EventId event, EventListener* listener, bool in_capture_phase) {
    const auto found = std::find_if(listeners_.begin(), listeners_.end(), [&](const Listener& l) {
        return l.event == event && l.listener == listener && l.capture == in_capture_phase;
    });
    if (found != listeners_.end()) {
        listeners_.erase(found);
        listener->OnDetach(this);
    }
}

void Element::detachListeners() {
    // The list is moved out first so OnDetach callbacks that change listeners_ cannot disturb the
    // loop.
    const std::vector<Listener> listeners = std::move(listeners_);
    listeners_.clear();
    for (const Listener& listener : listeners) {
        listener.listener->OnDetach(this);
    }
    for (const auto& child : children_) {
        child->detachListeners();
    }
}

Rectanglef Element::GetBorderBox() const {
    float scrolled = 0;
    // Every ancestor's scroll is subtracted; a box at y 200 under ancestors scrolled 30 and 10
    // reports y 160.
    for (const Element* ancestor = parent_; ancestor != nullptr; ancestor = ancestor->parent_) {
        scrolled += ancestor->scroll_top_;
    }
    const Vector2f position{box_.position.x, box_.position.y - scrolled};
    return Rectanglef::FromPositionSize(position, box_.size);
}

void Element::DirtyStyle() {
    style_dirty_ = true;
    child_style_dirty_ = true;
    // Climbing stops at the first ancestor already marked, relying on that ancestor's own
    // ancestors being marked as well.
    for (Element* ancestor = parent_; ancestor != nullptr && !ancestor->child_style_dirty_;
         ancestor = ancestor->parent_) {
        ancestor->child_style_dirty_ = true;
    }
    DirtyLayout();
}

void Element::DirtyLayout() {
    if (Context* context = GetContext()) {
        // Detached elements have no context, so only attached ones mark layout dirty.
        context->layout_dirty_ = true;
    }
}

}  // namespace uidoc
