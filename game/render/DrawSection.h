#pragma once

#include <cstdint>
#include <optional>

#include "psx/present/replay/ReplaySection.h"

namespace vlm {

// The game's draw section: the fixed chain of routines that builds one
// logic frame's packet chain, whose head lies at the frame base + 0x18A0.
class DrawSection final : public psx::present::ReplaySection {
public:
    std::optional<std::uint32_t> draw(Core& core, psx::present::GuestRedraw& redraw) const override;
    // The chain heads of the two frame buffers, in any mirror and at any byte of the word.
    bool linked(std::uint32_t address) const override;

    // The update that began this logic frame was the alternate one, which draws one more step.
    bool alternateUpdate = false;
};

}  // namespace vlm
