#pragma once

#include <cstdint>

class Core;

namespace psx::present {

// A title's judge of which records of a track take part.
class MotionLiveness {
public:
    virtual ~MotionLiveness() = default;
    // Once per sampling of the track, before its records are read.
    virtual void sample(Core& core) = 0;
    virtual bool live(std::uint32_t record) const = 0;
};

}  // namespace psx::present
