#pragma once

#include <cstdint>
#include <unordered_map>
#include <vector>

#include "psx/present/motion/MotionLiveness.h"

namespace vlm {

// Which posed parts take part in a frame's motion: a part blends only while
// one and the same actor incarnation owns it in both frames. A model's parts
// have a single owner only when exactly one actor of the part list shows
// that model and it plays no clip; otherwise the parts are shared and their
// owner unknown.
class PartLiveness final : public psx::present::MotionLiveness {
public:
    struct Owner {
        std::uint32_t actor = 0;
        std::uint32_t generation = 0;

        bool operator==(const Owner&) const = default;
    };

    void sample(Core& core) override;
    bool live(std::uint32_t record) const override;

private:
    // What the part list says of one model.
    struct ModelUse {
        std::uint16_t model = 0;
        std::uint32_t actors = 0;
        std::uint32_t lastActor = 0;
        bool still = false;
    };

    void noteActor(Core& core, std::uint32_t actor);

    std::unordered_map<std::uint32_t, Owner> current;
    std::unordered_map<std::uint32_t, Owner> previous;
    std::vector<ModelUse> uses;  // reused from sample to sample
};

}  // namespace vlm
