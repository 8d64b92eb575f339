#pragma once

#include <cstdint>

class Core;

namespace psx::game {

// Runs the title's start-up code natively: its first instructions are read,
// not executed, and what they would compute is done here before the first
// guest call, the runtime library's initialisation. A start-up the scan does
// not fully understand ends the process before any guest state changes.
struct Crt0Boot {
    std::uint32_t entryPc = 0;

    // Exits the process with status 1 when the plan is refused.
    void run(Core& core) const;
};

}  // namespace psx::game
