#pragma once

#include <cstdint>

namespace vlm {

// The field-level operations of one resident frame, in the order
// stepResidentFrame runs them.
class ResidentFrameBoundary {
public:
    virtual ~ResidentFrameBoundary() = default;
    // The display fields one logic frame covers now.
    virtual int displayFieldQuota() const = 0;
    virtual void beginLogicFrame(std::uint32_t frame) = 0;
    virtual void sampleInput() = 0;
    virtual void tickDisplayField() = 0;
    virtual void serviceDeferredDisplay() = 0;
    virtual void updateResidentGame() = 0;
    virtual void advanceAudio() = 0;
    virtual void present(int fields) = 0;
};

// One logic frame: input, the frame's display fields, the deferred field
// service, the present of the frame before, the game's logic, audio.
void stepResidentFrame(ResidentFrameBoundary& boundary, std::uint32_t frame);

}  // namespace vlm
