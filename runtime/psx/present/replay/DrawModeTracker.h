#pragma once

#include <cstdint>
#include <span>

#include "psx/present/record/RecordEntry.h"

namespace psx::present {

// The last GP0 E1 (draw mode) word of a packet stream, whose texture page
// every primitive after it draws with unless it brings its own.
class DrawModeTracker {
public:
    // Remembers the packet's first word when it is an E1 command.
    bool take(std::span<const std::uint32_t> words);
    // Gives a primitive other than a textured polygon the remembered page.
    void apply(DrawPrimitive& primitive) const;

private:
    std::uint32_t drawMode_ = 0;
};

}  // namespace psx::present
