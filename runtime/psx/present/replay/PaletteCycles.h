#pragma once

#include <cstdint>
#include <vector>

class Core;

namespace psx::present {

// One palette row a title animates by cycling its colours.
struct CycleRequest {
    std::uint32_t key = 0;       // CLUT x in halfwords (low 16 bits), VRAM row (high 16 bits)
    std::uint32_t address = 0;   // guest address of the row's palettes
    std::uint32_t palettes = 0;  // 16-colour palettes stored there, one after the other
};

// The palette rows a title cycles, so that in-betweens can cross-fade them.
class PaletteCycles {
public:
    virtual ~PaletteCycles() = default;
    virtual void collect(Core& core, std::vector<CycleRequest>& requests) const = 0;
};

}  // namespace psx::present
