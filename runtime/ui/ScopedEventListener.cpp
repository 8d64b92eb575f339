/*
 * Ties one listener registration to this object's lifetime. The constructor registers with the
 * element and the destructor unregisters. OnDetach forgets the element once the layer detaches it,
 * so the destructor then skips it.
 */
#include "ui/ScopedEventListener.h"

#include "uidoc/Element.h"

namespace psx::ui {

ScopedEventListener::ScopedEventListener(uidoc::Element* element, uidoc::EventId event,
                                         std::function<void(uidoc::Event&)> callback, bool capture)
    : element_(element), event_(event), capture_(capture), callback_(std::move(callback)) {
    if (element_ != nullptr) {
        element_->AddEventListener(event_, this, capture_);
    }
}

ScopedEventListener::~ScopedEventListener() {
    if (element_ != nullptr) {
        element_->RemoveEventListener(event_, this, capture_);
    }
    callback_ = nullptr;
}

void ScopedEventListener::ProcessEvent(uidoc::Event& event) {
    if (callback_) {
        callback_(event);
    }
}

void ScopedEventListener::OnDetach(uidoc::Element* element) {
    // Only a detach from the element it registered on counts.
    if (element == element_) {
        element_ = nullptr;
    }
}

}  // namespace psx::ui
