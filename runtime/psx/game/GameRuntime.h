#pragma once

namespace psx::game {

// The interface a title implements; the title runtime's issue adds its
// operations in their fixed order.
class GameRuntime {
public:
    virtual ~GameRuntime() = default;
};

}  // namespace psx::game
