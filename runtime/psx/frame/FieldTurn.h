#pragma once

#include <cstdint>

class Core;

namespace psx::frame {

// The host services pumped around every field of a running machine.
class FieldTurn {
public:
    // Honours a debug pause, takes a requested bug report, re-arms the watchdog.
    void beginField(Core& core) const;
    // Scheduled RAM snapshots, then at most one pending debug command.
    void endField(Core& core, std::uint32_t frame) const;
};

}  // namespace psx::frame
