#pragma once

#include <cstdint>

class Core;

namespace vlm {

// The game's pad initialisation, shutdown and digital-pad decoding, done
// natively over the controller records the framework delivers into the
// game's receive buffer each frame.
class PadOwner {
public:
    // "pad-init", "pad-shutdown" and "digital-pad-decode".
    static void install(Core& core);
    static void initialize(Core& core);
    static void shutdown(Core& core);
    // The buttons held on port 1, active high; 0 while the pad is not owned
    // or no controller answers.
    static std::uint16_t decode(Core& core);
};

}  // namespace vlm
