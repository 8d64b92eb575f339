#pragma once

#include <array>
#include <cstdint>

namespace psx::cpu {

// Which guest function each native-initiated call or override invocation
// serves: a stack of guest addresses whose depth keeps counting past its 256 slots.
class GuestCallAttribution {
public:
    static constexpr int kCapacity = 256;

    // One entry for the duration of a call; popped also when the call is
    // left by an exception.
    class Scope {
    public:
        Scope(GuestCallAttribution& attribution, std::uint32_t pc) : attribution_(attribution) { attribution.push(pc); }
        ~Scope() { attribution_.pop(); }
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;

    private:
        GuestCallAttribution& attribution_;
    };

    void push(std::uint32_t pc) {
        if (depth_ < kCapacity) {
            stack_[static_cast<unsigned>(depth_)] = pc;
        }
        ++depth_;
    }
    void pop() {
        if (depth_ > 0) {
            --depth_;
        }
    }
    int depth() const { return depth_; }
    // The innermost stored entry, 0 when the stack is empty or past its capacity.
    std::uint32_t top() const {
        return depth_ >= 1 && depth_ <= kCapacity ? stack_[static_cast<unsigned>(depth_ - 1)] : 0;
    }
    // The entry below the innermost, 0 when there is none or the stack is past its capacity.
    std::uint32_t caller() const {
        return depth_ >= 2 && depth_ <= kCapacity ? stack_[static_cast<unsigned>(depth_ - 2)] : 0;
    }

private:
    std::array<std::uint32_t, kCapacity> stack_{};
    int depth_ = 0;
};

}  // namespace psx::cpu
