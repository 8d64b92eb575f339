#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace psx::platform::card {

// Counts every BIOS card call the guest made, served or not, per vector and
// function number, and reports them in one line.
class SyscallLog {
public:
    enum Vector : unsigned {
        a0 = 0,
        b0 = 1
    };

    void record(Vector vector, unsigned fn, bool handled);
    void report(std::string_view label) const;

    std::uint32_t calls(Vector vector, unsigned fn) const { return fn < 256 ? calls_[vector][fn] : 0; }
    std::uint32_t unhandled(Vector vector, unsigned fn) const { return fn < 256 ? unhandled_[vector][fn] : 0; }
    std::uint32_t totalCalls() const { return totalCalls_; }
    std::uint32_t totalUnhandled() const { return totalUnhandled_; }

private:
    using Counters = std::array<std::array<std::uint32_t, 256>, 2>;

    Counters calls_{};
    Counters unhandled_{};
    std::uint32_t totalCalls_ = 0;
    std::uint32_t totalUnhandled_ = 0;
};

}  // namespace psx::platform::card
