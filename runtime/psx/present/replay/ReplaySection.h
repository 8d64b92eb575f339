#pragma once

#include <cstdint>
#include <optional>

class Core;

namespace psx::present {

class GuestRedraw;

// A title's draw section as the replay frame re-runs it for in-betweens.
class ReplaySection {
public:
    virtual ~ReplaySection() = default;
    // Re-runs the section's guest drawing through the sandbox; the guest
    // address of the packet chain it built, or nothing when it drew nothing.
    virtual std::optional<std::uint32_t> draw(Core& core, GuestRedraw& redraw) const = 0;
    // Whether a chain link address belongs to the section.
    virtual bool linked(std::uint32_t link) const = 0;
    // The section's packets reach the GPU only after a display wait that
    // follows its draw, so the draw belongs to the next sealed record.
    virtual bool submitsAfterWait() const { return false; }
};

}  // namespace psx::present
