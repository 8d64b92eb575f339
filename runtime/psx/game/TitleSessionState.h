#pragma once

namespace psx::game {

// The title's own per-Game state, made by the runtime and owned by the Game.
class TitleSessionState {
public:
    virtual ~TitleSessionState() = default;
};

}  // namespace psx::game
