#pragma once

class Core;

namespace psx::cpu {

// Gives the host a turn once per display field of emulated time while guest
// code runs. Nothing arms it in this system; unarmed, a display field changes nothing.
class HostTurnClock {
public:
    void onDisplayField(Core&) {}
};

}  // namespace psx::cpu
