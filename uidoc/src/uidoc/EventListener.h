#pragma once

namespace uidoc {

class Element;
class Event;

// Hears events on the element it was added to. OnDetach runs once when it
// is removed or its element leaves the document.
class EventListener {
public:
    virtual ~EventListener() = default;
    virtual void ProcessEvent(Event& event) = 0;
    virtual void OnAttach(Element*) {}
    virtual void OnDetach(Element*) {}
};

}  // namespace uidoc
