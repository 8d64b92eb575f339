#pragma once

#include <cstdint>

class Core;

namespace psx::present {

class GuestRedraw;

// Motion a title samples and writes itself.
class MotionSource {
public:
    struct Written {
        std::uint64_t items = 0;
        std::uint64_t unpaired = 0;  // of them, how many found no partner
    };

    virtual ~MotionSource() = default;
    virtual const char* name() const = 0;
    virtual void sample(Core& core) = 0;
    virtual Written write(GuestRedraw& redraw, float t) const = 0;
};

}  // namespace psx::present
