#pragma once

#include <cstdint>
#include <vector>

#include "psx/present/motion/MotionSource.h"

namespace vlm {

// The scene's rotating objects keep their angles in records that no fixed
// table reaches: each is found through two pointer hops from an entry of the
// scene list, so the records are found afresh every frame. A spinner pairs
// with the earlier frame's entry of the same index and record.
class SpinnerMotion final : public psx::present::MotionSource {
public:
    struct Spinner {
        std::uint32_t index = 0;   // of the entry in the scene list
        std::uint32_t record = 0;  // guest address
        std::uint32_t angles = 0;  // the word at record + 12
        std::uint32_t angle = 0;   // the word at record + 16
    };

    const char* name() const override { return "spinners"; }
    void sample(Core& core) override;
    Written write(psx::present::GuestRedraw& redraw, float t) const override;

private:
    void sampleEntry(Core& core, std::uint32_t sceneList, std::uint32_t kindTable, std::uint32_t index);

    std::vector<Spinner> previous;
    std::vector<Spinner> current;
};

}  // namespace vlm
