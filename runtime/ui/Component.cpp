/*
 * Implements the base of the menu's components over a uidoc element. Focus, selection and
 * disabling are read from and written to the element's pseudo-classes. listen keeps
 * ScopedEventListener objects alive for the component's lifetime, and update walks the children in
 * order. set_markup and set_text rewrite an element's inner markup only when the new markup
 * differs from the current one.
 */
#include "ui/Component.h"

#include "keplin/log.h"
#include "ui/RmlText.h"
#include "uidoc/Element.h"
#include "uidoc/StringUtilities.h"

namespace psx::ui {

namespace {

constinit keplin::Channel kChannel("rmlui");

constexpr const char* kSelected = "selected";
constexpr const char* kDisabled = "disabled";

// "#id" when the element has an id, else its tag.
std::string nameOf(const uidoc::Element& element) {
    return element.GetId().empty() ? element.GetTagName() : "#" + element.GetId();
}

}  // namespace

Component::~Component() {
    // Popping from the back one element at a time destroys in reverse order, listeners before
    // children. The standard does not specify the order in which a vector's own destructor
    // destroys its elements.
    while (!listeners_.empty()) {
        listeners_.pop_back();
    }
    while (!children_.empty()) {
        children_.pop_back();
    }
}

void Component::update() {
    for (const std::unique_ptr<Component>& child : children_) {
        child->update();
    }
}

bool Component::focus() {
    if (disabled()) {
        return false;
    }
    // When there is no element or it refuses focus, the children are tried in order and the first
    // to accept wins.
    if (element_ != nullptr && element_->Focus(true)) {
        // Nearest alignment scrolls only as far as needed, instantly, through every scrolling
        // ancestor.
        element_->ScrollIntoView({.vertical = uidoc::ScrollAlignment::Nearest,
                                  .horizontal = uidoc::ScrollAlignment::Nearest,
                                  .behavior = uidoc::ScrollBehavior::Instant,
                                  .parentage = uidoc::ScrollParentage::All});
        return true;
    }
    for (const std::unique_ptr<Component>& child : children_) {
        if (child->focus()) {
            return true;
        }
    }
    return false;
}

bool Component::selected() const { return element_ != nullptr && element_->IsPseudoClassSet(kSelected); }

void Component::set_selected(bool on) {
    // The pseudo-class is written only when it would actually change.
    if (element_ != nullptr && element_->IsPseudoClassSet(kSelected) != on) {
        element_->SetPseudoClass(kSelected, on);
    }
}

bool Component::disabled() const { return element_ != nullptr && element_->IsPseudoClassSet(kDisabled); }

void Component::set_disabled(bool on) {
    if (element_ == nullptr || element_->IsPseudoClassSet(kDisabled) == on) {
        return;
    }
    if (on) {
        element_->SetAttribute(kDisabled, "");
        element_->SetPseudoClass(kDisabled, true);
        // Blur runs after the element is marked disabled, so a focused element loses focus at the
        // moment it is disabled.
        element_->Blur();
    } else {
        element_->RemoveAttribute(kDisabled);
        element_->SetPseudoClass(kDisabled, false);
    }
}

void Component::listen(uidoc::Element* element, uidoc::EventId event, std::function<void(uidoc::Event&)> callback,
                       bool capture) {
    uidoc::Element* target = element != nullptr ? element : element_;
    if (target == nullptr) {
        return;
    }
    // The component owns the listener, so the listener ends when the component is destroyed.
    listeners_.push_back(std::make_unique<ScopedEventListener>(target, event, std::move(callback), capture));
}

bool Component::contains(uidoc::Element* element) const {
    if (element_ == nullptr) {
        return false;
    }
    // Walks up from the given element through its parent nodes; a null element yields false at
    // once.
    for (uidoc::Element* e = element; e != nullptr; e = e->GetParentNode()) {
        if (e == element_) {
            return true;
        }
    }
    return false;
}

void set_markup(uidoc::Element* element, const std::string& rml) {
    // Comparing with the current inner markup skips both the rewrite and the debug log when the
    // text is unchanged.
    if (element == nullptr || element->GetInnerRML() == rml) {
        return;
    }
    element->SetInnerRML(rml);
    keplin::debug(kChannel, "text {} = \"{}\"", nameOf(*element), uidoc::StringUtilities::DecodeRml(rml));
}

void set_text(uidoc::Element* element, std::string_view text) { set_markup(element, rmlTextMarkup(text)); }

}  // namespace psx::ui
