#pragma once

#include <cstdint>
#include <span>

#include "psx/present/record/RecordEntry.h"

namespace psx::gpu {

// The GPU's draw registers as the device reads them from the kit after an
// access; the record tap keeps its own model of the same fields.
struct Gp0DrawRegisters {
    std::int32_t drawAreaX0 = 0;
    std::int32_t drawAreaY0 = 0;
    std::int32_t drawAreaX1 = 0;
    std::int32_t drawAreaY1 = 0;
    std::int32_t offsetX = 0;
    std::int32_t offsetY = 0;
    std::int32_t texPageX = 0;
    std::int32_t texPageY = 0;
    present::TextureDepth textureDepth = present::TextureDepth::bits4;
    std::int32_t blendMode = 0;
    std::int32_t windowMaskX = 0;
    std::int32_t windowMaskY = 0;
    std::int32_t windowOffsetX = 0;
    std::int32_t windowOffsetY = 0;
    bool setMask = false;
    bool checkMask = false;
    // The row parity drawing skips (the displayed field's, while drawing to
    // it is not allowed), or -1.
    std::int32_t undrawnRowParity = -1;
    bool texDisable = false;
    bool texDisableAllowed = false;
    bool flipX = false;
    bool flipY = false;
    bool dfe = false;
    // The parity of the displayed interlace field, or -1.
    std::int32_t displaySkip = -1;

    bool operator==(const Gp0DrawRegisters&) const = default;
};

// What the kit is in the middle of after an access.
enum class CommandState : std::uint8_t {
    idle = 0,
    polyLine = 1,        // waiting for the next poly-line point
    quadSecondHalf = 2,  // waiting for a quad's fourth point
    upload = 3,          // CPU-to-VRAM pixel words
    readBack = 4,        // VRAM-to-CPU words through GPUREAD
};

// The kit's VRAM as a probe sees it: the kit may still be drawing earlier
// commands on its own thread, so pixels are taken as captures, which its
// drawing copies in order, after what came before them and before anything
// later; the pixels are asked for only when they are needed.
struct ProbeVram {
    using Capture = std::uint32_t (*)(std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height);
    using Captured = const std::uint16_t* (*)(std::uint32_t capture);
    using Release = void (*)();

    // Returns the capture's number.
    Capture capture = nullptr;
    // Waits for the capture; its pixels, row after row.
    Captured captured = nullptr;
    // Forgets every capture.
    Release release = nullptr;
};

// The kit's state after one port access.
struct DeviceProbe {
    CommandState commandState = CommandState::idle;
    std::uint32_t fifoDepth = 0;    // words of the incomplete command
    std::uint32_t commandsRun = 0;  // commands dispatched during the access
    bool wordDropped = false;       // a GP0 word found the FIFO full
    Gp0DrawRegisters registers;
    // Moves whenever `registers` changes, so a follower that found them equal
    // to its own model compares again only after either side changed.
    std::uint64_t registersRevision = 0;
    std::uint32_t clutTag = 0;  // texture mode << 16 | CLUT attribute; all ones when empty
    std::span<const std::uint16_t> clutCache;
    ProbeVram vram;
};

}  // namespace psx::gpu
