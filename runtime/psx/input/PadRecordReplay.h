#pragma once

#include <cstdint>

#include "psx/input/PadSessionConfig.h"

namespace psx::input {

// The machine's pad session: recording, replay and resume of the masks
// delivered to controller 1. The input-recording work fills it in; until
// then it counts pad frames and passes live input through unchanged.
class PadRecordReplay {
public:
    void configure(const PadSessionConfig&) { configured_ = true; }
    bool configured() const { return configured_; }

    std::uint16_t service(std::uint64_t, std::uint16_t liveMask) {
        ++padFrames_;
        return liveMask;
    }

    bool replayPending() const { return false; }
    bool fastForwarding() const { return false; }
    std::uint32_t frameIndex() const { return padFrames_ > 0 ? padFrames_ - 1 : 0; }

private:
    bool configured_ = false;
    std::uint32_t padFrames_ = 0;
};

}  // namespace psx::input
