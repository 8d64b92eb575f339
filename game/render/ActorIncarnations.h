#pragma once

#include <cstdint>
#include <unordered_map>

class Core;

namespace vlm {

// The game reuses its actor records: a reset slot keeps its address for a
// new object, and an in-between blended across the reset would slide the old
// object into the new one. Counting every reset per record lets the motion
// rules refuse to pair a record whose count changed between two frames.
class ActorIncarnations {
public:
    // The "actor-reset" override at the game's reset routine.
    static void install(Core& core);

    // One more reset of the record; the first gives generation 1.
    void begin(std::uint32_t address);
    // Resets seen so far, 0 for a record never reset.
    std::uint32_t generation(std::uint32_t address) const;

private:
    // Every mirror of main RAM is one record.
    static std::uint32_t physical(std::uint32_t address) { return address & 0x1FFFFF; }

    std::unordered_map<std::uint32_t, std::uint32_t> generations;
};

}  // namespace vlm
