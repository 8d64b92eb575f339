#pragma once

#include <cstdint>

#include "psx/frame/CpuTicks.h"

namespace psx::gpu {

// Where one GP0 word came from.
struct Gp0Origin {
    std::uint32_t wordAddress = 0;
    std::uint32_t packetAddress = 0;
    std::uint32_t writer = 0;
};

// The displayed picture's area and mode; the machine reads only its PAL flag.
struct DisplayArea {
    bool pal = false;
};

// The emulated GPU behind the GP0, GP1, GPUREAD and GPUSTAT ports. The GPU
// capture issue fills it in over the device kit; until then it keeps only the
// display mode (for the field rate) and reports a GPU that is always ready.
class GpuDevice {
public:
    void gp0(std::uint32_t word, const Gp0Origin& origin);
    void gp1(std::uint32_t word, psx::frame::CpuTicks now);
    std::uint32_t read();
    std::uint32_t status(psx::frame::CpuTicks now);
    void noteDrawEntry(std::uint32_t field);
    DisplayArea displayArea() const;

private:
    std::uint32_t displayMode_ = 0;
};

}  // namespace psx::gpu
