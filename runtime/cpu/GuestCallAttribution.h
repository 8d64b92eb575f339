#pragma once

#include <array>
#include <cstdint>

// Which guest function each native-initiated call or override invocation
// serves: a stack of guest addresses whose depth keeps counting past its 256 slots.
class GuestCallAttribution {
public:
    static constexpr int kCapacity = 256;

    void push(std::uint32_t pc) {
        if (depth_ < kCapacity)
            stack_[static_cast<unsigned>(depth_)] = pc;
        ++depth_;
    }
    void pop() {
        if (depth_ > 0)
            --depth_;
    }
    int depth() const { return depth_; }
    // The innermost stored entry, 0 when the stack is empty or past its capacity.
    std::uint32_t top() const {
        return depth_ >= 1 && depth_ <= kCapacity ? stack_[static_cast<unsigned>(depth_ - 1)] : 0;
    }

private:
    std::array<std::uint32_t, kCapacity> stack_{};
    int depth_ = 0;
};
