#pragma once

#include <cstdint>

class Core;

namespace vlm {

// The game's object cull and screen rectangle, widened while a wide picture
// is made. Until its overrides are installed here, the game culls to the
// console's screen.
class ResidentWidescreenCull {
public:
    // The guest X range that is drawn, half open.
    struct Columns {
        std::int32_t first = 0;
        std::int32_t end = 0;

        friend bool operator==(const Columns&, const Columns&) = default;
    };

    static void install(Core&) {}
    static Columns drawnColumns(const Core&) { return {0, 512}; }
};

}  // namespace vlm
