#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "psx/core/GuestSpan.h"

class Core;

namespace field_bench {

// One field of a busy 3D scene laid out in guest RAM the way a title leaves
// it for the GPU: textured Gouraud models sorted into a 1024-bucket ordering
// table, sprites and panel fills of a HUD in its nearest buckets, the drawing
// environment in its farthest, and a few texture uploads sent by block DMA.
// The two variants draw into alternate buffers of a 320x240 double buffer
// and differ by a few moved models, as consecutive fields do.
struct BusyField {
    std::uint32_t head = 0;                     // the node the linked-list DMA starts from
    std::vector<psx::core::GuestSpan> uploads;  // whole A0 commands with their pixels
    std::uint32_t bufferY = 0;                  // where the field draws and then shows
    std::size_t words = 0;                      // GP0 words the field sends
    std::size_t primitives = 0;                 // of them, draw commands (fills included)
};

// Sets up the machine the fields draw on: the display mode, the textures and
// palettes the fields sample, and the ordering tables named as a title does.
void prepareMachine(Core& core);
// Writes variant 0 or 1 of the field into guest RAM; each variant has its own
// table and packet pool, so both stay in place for replaying.
BusyField writeField(Core& core, int variant);
// Sends the field as the title does: uploads, then the ordering table walked
// by the linked-list DMA, then the display flipped to the finished buffer.
void sendField(Core& core, const BusyField& field);

}  // namespace field_bench
