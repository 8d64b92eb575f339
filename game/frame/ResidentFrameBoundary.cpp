/*
 * Runs one resident logic frame through the boundary interface, reading the field quota once so
 * that the field ticks and the present use the same count.
 */
#include "game/frame/ResidentFrameBoundary.h"

namespace vlm {

void stepResidentFrame(ResidentFrameBoundary& boundary, std::uint32_t frame) {
    const int quota = boundary.displayFieldQuota();
    boundary.beginLogicFrame(frame);
    boundary.sampleInput();
    for (int i = 0; i < quota; ++i) {
        boundary.tickDisplayField();
    }
    boundary.serviceDeferredDisplay();
    boundary.present(quota);
    boundary.updateResidentGame();
    boundary.advanceAudio();
}

}  // namespace vlm
