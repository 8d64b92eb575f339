#pragma once

#include <type_traits>

namespace psx::platform {

// One machine's state of a device-kit model. The kit works on a single bound
// state per device kind, so `bound_` names the instance whose state that is;
// whoever drives a machine's device binds it first.
template <auto NewState, auto FreeState, auto BindState, auto Power>
class KitDeviceInstance {
public:
    using State = std::remove_pointer_t<decltype(NewState())>;

    KitDeviceInstance() : state_(NewState()) {}
    ~KitDeviceInstance() {
        release();
        FreeState(state_);
    }
    KitDeviceInstance(const KitDeviceInstance&) = delete;
    KitDeviceInstance& operator=(const KitDeviceInstance&) = delete;

    // Makes this state the kit's current one; the first binding of its life
    // also powers the unit on.
    void bindKitState() {
        BindState(state_);
        bound_ = this;
        if (!powered_) {
            Power();
            powered_ = true;
        }
    }

    // Unbinds the kit when this instance is the bound one.
    void release() {
        if (bound_ != this) {
            return;
        }
        BindState(nullptr);
        bound_ = nullptr;
    }

    bool isBound() const { return bound_ == this; }
    bool powered() const { return powered_; }
    State* kitState() const { return state_; }
    static KitDeviceInstance* bound() { return bound_; }

private:
    State* state_;
    bool powered_ = false;

    static inline KitDeviceInstance* bound_ = nullptr;
};

}  // namespace psx::platform
