#pragma once

#include <cstdint>

class Core;

namespace vlm {

// The game's object cull and screen rectangle, widened while a wide picture
// is made: without it the game drops what lies outside the console's screen
// and the extra columns stay empty. While the picture is not wide, both of
// the game's routines run with the arguments they were given.
class ResidentWidescreenCull {
public:
    // The guest X range that is drawn, half open.
    struct Columns {
        std::int32_t first = 0;
        std::int32_t end = 0;

        friend bool operator==(const Columns&, const Columns&) = default;
    };

    // "object-visibility-cull" and "screen-rect-publisher".
    static void install(Core& core);
    // A wide picture is made for the core's Game; false without a Game.
    static bool active(const Core& core);
    // [0, 512), or [-margin, 512 + margin) while active.
    static Columns drawnColumns(const Core& core);
    // The cull's horizontal bounds a1 and a2, while active.
    static void widenCullRect(Core& core);
    // The published rectangle's a0 and a1, while active.
    static void widenScreenRect(Core& core);
};

}  // namespace vlm
