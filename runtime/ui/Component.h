#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ui/ScopedEventListener.h"
#include "uidoc/Event.h"

namespace uidoc {
class Element;
}

namespace psx::ui {

// The base of the in-game menu's parts: a model object bound to one element
// of the menu document, owning the components built under it and the
// listeners it registered. It never owns its element, which belongs to the
// document; without one it answers false and changes nothing. Main thread
// only.
class Component {
public:
    explicit Component(uidoc::Element* element) : element_(element) {}
    // Listeners go first, last registered first; then the children, last
    // adopted first.
    virtual ~Component();
    Component(const Component&) = delete;
    Component& operator=(const Component&) = delete;

    // Updates every child, in order.
    virtual void update();
    // Takes the focus on the element, or else on the first child that takes
    // it; a disabled component and all under it refuse.
    virtual bool focus();
    virtual bool selected() const;
    virtual void set_selected(bool on);
    virtual bool disabled() const;
    // A disabled element carries the attribute and the pseudo-class
    // "disabled" and never keeps the focus.
    virtual void set_disabled(bool on);

    // Builds a T over the element with the further arguments and keeps it.
    template <typename T, typename... Args>
    T& adopt(uidoc::Element* element, Args&&... args) {
        auto child = std::make_unique<T>(element, std::forward<Args>(args)...);
        T& made = *child;
        children_.push_back(std::move(child));
        return made;
    }

    // Hears the event on the element (the component's own when none is
    // given) for as long as the component lives; nothing without either.
    void listen(uidoc::Element* element, uidoc::EventId event, std::function<void(uidoc::Event&)> callback,
                bool capture = false);
    // Whether the element is this component's or lies inside it.
    bool contains(uidoc::Element* element) const;

    uidoc::Element* element() const { return element_; }

protected:
    uidoc::Element* element_;
    std::vector<std::unique_ptr<Component>> children_;
    std::vector<std::unique_ptr<ScopedEventListener>> listeners_;
};

// Replaces the element's inner markup when it differs, logging the new text
// on the debug channel "rmlui"; an unchanged text costs nothing.
void set_markup(uidoc::Element* element, const std::string& rml);
// set_markup with the text escaped for markup.
void set_text(uidoc::Element* element, std::string_view text);

}  // namespace psx::ui
