#pragma once

#include <cstdint>

class Core;

namespace psx::game {

// Drives the title's host logic, one frame per field; owned by the Game.
class FrameDriver {
public:
    virtual ~FrameDriver() = default;
    virtual void stepFrame(Core& core, std::uint32_t frame) = 0;
    // Whether the title is past the part of its boot during which no title picture is expected.
    virtual bool pastBootPrefix() const { return true; }
};

}  // namespace psx::game
