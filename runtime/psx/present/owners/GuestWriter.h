#pragma once

#include <cstdint>

#include "cpu/ImageIdentity.h"

namespace psx::present {

// How a word of guest RAM or a GPU packet came to be written.
enum class WriterKind : std::uint8_t {
    guest = 0,       // a booked guest store
    block_dma = 1,   // the GPU's DMA block transfer
    mmio_gp0 = 2,    // a guest write to the GP0 port
    load_image = 3,  // reserved: nothing makes writers of this kind
};

const char* writerKindName(WriterKind kind);

// The guest code behind a write: the block and function that ran, the native
// override running around them and the code image that holds the block.
struct GuestWriter {
    WriterKind kind = WriterKind::guest;
    std::uint32_t block = 0;        // guest address of the running basic block
    std::uint32_t function = 0;     // entry of the innermost guest call; 0 when none is known
    std::uint32_t dispatched = 0;   // guest address of the innermost native override; 0 when none
    psx::cpu::ImageIdentity image;  // {0, 0} when no image holds `block`
    std::uint64_t revision = 0;     // the image catalog revision `image` was last confirmed at

    // The code that ran, without its image: what the port cache compares.
    bool sameCode(const GuestWriter& other) const {
        return kind == other.kind && block == other.block && function == other.function &&
               dispatched == other.dispatched;
    }
};

}  // namespace psx::present
