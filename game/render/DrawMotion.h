#pragma once

#include <array>

#include "game/render/ActorLiveness.h"
#include "game/render/ActorMotion.h"
#include "game/render/PartLiveness.h"
#include "game/render/PartMotion.h"
#include "game/render/SpinnerMotion.h"
#include "psx/present/motion/MotionTrack.h"
#include "psx/present/motion/RingRule.h"
#include "psx/present/motion/TransformRule.h"

class Core;

namespace vlm {

// What moves in the title's drawing between two logic frames, and how: the
// camera's matrix, position and angles, the player, the actors, the posed
// parts, the sprite frame counter and the spinners. The tracks point at the
// rules and liveness tests beside them, so a DrawMotion stays where it was
// made.
class DrawMotion {
public:
    static constexpr std::size_t kTracks = 7;

    explicit DrawMotion(Core& core);
    DrawMotion(const DrawMotion&) = delete;
    DrawMotion& operator=(const DrawMotion&) = delete;

    std::span<const psx::present::MotionTrack> motionTracks() const { return tracks; }
    std::span<psx::present::MotionSource* const> motionSources() const { return sources; }

    // A view transform whose rows carry the camera's zoom; the camera moves linearly.
    psx::present::TransformRule cameraRule{true, false};
    // The sprite frame counts round 24; its high half is no counter.
    psx::present::RingRule spriteRule{24, true};
    ActorMotion actorRule;
    ActorLiveness actorLiveness;
    PartMotion partRule;
    PartLiveness partLiveness;
    std::array<psx::present::MotionTrack, kTracks> tracks;
    SpinnerMotion spinners;
    std::array<psx::present::MotionSource*, 1> sources{&spinners};
};

}  // namespace vlm
