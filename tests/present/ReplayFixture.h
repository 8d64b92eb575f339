#pragma once
// The guest draw section of guest/replay_section.c loaded into a machine:
// its routines, its actor array and a return address for guest calls.

#include <cstdint>
#include <memory>
#include <vector>

#include "psx/core/Core.h"
#include "psx/game/Game.h"
#include "psx/game/GameRuntime.h"

namespace replaytest {

// Where guest calls return to: an address no routine reaches otherwise.
inline constexpr std::uint32_t kReturn = 0x80000100;
inline constexpr std::uint32_t kStack = 0x801FFF00;

enum class ActorKind : std::uint32_t {
    sprite = 0,
    triangle = 1,
};

struct Actor {
    std::int32_t x = 0;
    std::int32_t y = 0;
    ActorKind kind = ActorKind::sprite;
    std::uint32_t clut = 0;
};

struct SectionMachine {
    // Over the runtime given, which outlives the machine; a runtime of no title by default.
    explicit SectionMachine(psx::game::GameRuntime& runtime);
    SectionMachine();

    Core& core() { return game->core; }
    void setActors(const std::vector<Actor>& actors);
    // Calls a routine outside any sandbox, as the guest frame itself does.
    std::uint32_t call(std::uint32_t entry, std::vector<std::uint32_t> args = {});

    std::unique_ptr<Game> game;
    std::uint32_t buildChain = 0;
    std::uint32_t writeGp0 = 0;
    std::uint32_t buildLoop = 0;
    std::uint32_t actors = 0;
    std::uint32_t maxActors = 0;
    std::uint32_t actorCount = 0;
};

}  // namespace replaytest
