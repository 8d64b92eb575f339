#pragma once

#include <cstdint>
#include <string_view>

namespace psx::render {

// Why the renderer latched off for the rest of the process.
enum class FaultCause : std::uint8_t {
    gpuFault = 0,      // the host GPU refused work or did not finish it in time
    drawListCycle = 1  // a guest draw list linked back into itself
};

// The cause as the fault text names it.
constexpr std::string_view faultCauseName(FaultCause cause) {
    switch (cause) {
        case FaultCause::gpuFault:
            return "GPU fault";
        case FaultCause::drawListCycle:
            return "draw-list cycle";
    }
    return "?";
}

// What the player is told when the renderer latched off.
constexpr std::string_view faultPlayerMessage(FaultCause cause) {
    switch (cause) {
        case FaultCause::gpuFault:
            return "The graphics device failed and the game cannot draw any more, so it will close.";
        case FaultCause::drawListCycle:
            return "The game asked to draw a list that never ends, which hangs a PlayStation, so it will close.";
    }
    return "?";
}

}  // namespace psx::render
