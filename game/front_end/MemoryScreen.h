#pragma once

#include <cstdint>

class Core;

namespace vlm {

// The game's memory-card screen in the memory module, run natively one
// display field per entry: each entry runs the screen's resident work for
// the field, counts the fields down and hands the field call back to the
// frame driver, until the count runs out.
class MemoryScreen {
public:
    static constexpr std::uint32_t kScreen = 0x800D9704;

    // Forgets an unfinished screen; "memory-screen", keyed to the memory
    // module's code image.
    void install(Core& core);
    // The override's body: the first entry opens the screen, later ones run a field.
    void enter(Core& core);
    // Serves the field and stops the field call at the screen's address.
    void yieldField(Core& core);

    bool active = false;
    std::int32_t remaining = 0;  // fields before the screen closes
    std::int32_t limit = 0;      // the current screen's starting count
    std::int32_t result = 0;     // the screen's v0

private:
    void open(Core& core);
    void runField(Core& core);
};

}  // namespace vlm
