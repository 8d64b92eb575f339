#pragma once

#include <cstdint>
#include <optional>

class Core;

namespace vlm {

// Whether the logic frame just ended is a cut (a scene or camera change),
// across which the presenter never blends in-betweens. Decided after every
// pass of the outer loop from the level and area words and from what the
// two camera overrides saw during the pass.
class FrameCut {
public:
    // "frame-cut-camera-placement" and "frame-cut-camera-update".
    static void install(Core& core);

    // A camera mode bit that changes while the camera is settled is a switch.
    void noteCameraUpdate(bool settled, bool flag);
    void notePlacement() { placed = true; }
    void notePassEnded(Core& core);

    bool isCut() const { return cut; }

private:
    std::uint32_t lastLevel = 0;
    std::uint32_t lastArea = 0;
    bool hasLast = false;
    std::optional<bool> cameraFlag;
    bool placed = false;
    bool switched = false;
    // The first sealed frame counts as a cut.
    bool cut = true;
};

}  // namespace vlm
