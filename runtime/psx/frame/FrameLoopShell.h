#pragma once

#include <cstdint>

class Core;

namespace psx::game {
class FrameDriver;
}

namespace psx::frame {

// Runs the title's frame driver for one guest frame per field and holds it
// to the native frame contract: every step presents exactly once. The kit
// models work on one bound state at a time, so stepping another machine
// binds that machine's states first.
class FrameLoopShell {
public:
    // The title's driver of the machine around the Core, once its VSync trap
    // is known to be in place.
    psx::game::FrameDriver& prepareProduct(Core& core) const;
    void bindRunningCore(Core& core);
    // A destroyed machine must not stay bound.
    void forgetCore(const Core& core);
    void step(Core& core, std::uint32_t frame);

    // The machine whose device states the kit serves; not owned.
    Core* bound = nullptr;
};

}  // namespace psx::frame
