#pragma once

#include <functional>

#include "uidoc/Event.h"
#include "uidoc/EventListener.h"

namespace uidoc {
class Element;
}

namespace psx::ui {

// Hears one event kind on one element for as long as it lives, and removes
// itself on destruction unless the layer already detached it (its element
// left the document), so that it never touches a removed element.
class ScopedEventListener : public uidoc::EventListener {
public:
    ScopedEventListener(uidoc::Element* element, uidoc::EventId event, std::function<void(uidoc::Event&)> callback,
                        bool capture);
    ~ScopedEventListener() override;
    ScopedEventListener(const ScopedEventListener&) = delete;
    ScopedEventListener& operator=(const ScopedEventListener&) = delete;

    void ProcessEvent(uidoc::Event& event) override;
    void OnDetach(uidoc::Element* element) override;

private:
    uidoc::Element* element_;
    uidoc::EventId event_;
    bool capture_;
    std::function<void(uidoc::Event&)> callback_;
};

}  // namespace psx::ui
