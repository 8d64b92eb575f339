#pragma once

#include <cstdint>

#include "kit/mdec/mdec.h"
#include "psx/platform/KitDeviceInstance.h"

namespace psx::movie {

// The machine's MDEC: the kit's decoder state of one Game, with the DMA glue
// that feeds it input and takes its output. The input side also serves the
// guest's own MDEC DMA.
class MdecDevice
    : private psx::platform::KitDeviceInstance<&MDEC_NewState, &MDEC_FreeState, &MDEC_BindState, &MDEC_Power> {
public:
    // The clocks each run of the decoder is offered: as far as it can go.
    static constexpr std::int32_t kRunClocks = 0x40000000;

    // Makes this state the kit's bound one (powering it on the first time).
    void bind() { bindKitState(); }
    using KitDeviceInstance::isBound;
    using KitDeviceInstance::release;

    // The movie player powered the decoder and loaded its tables.
    void markPowered() { powered_ = true; }
    bool powered() const { return powered_; }

    // Hands words to the decoder while it accepts them, running it when its
    // input is full and its output is not waiting; returns the words taken.
    int dmaIn(const std::uint32_t* words, int count);
    // Takes up to `count` output words, running the decoder when none wait;
    // each lands at its index plus the placement offset the decoder gives,
    // never outside the `count` words. Returns the words read.
    int dmaOut(std::uint32_t* words, int count);
    // Takes what is left in the output FIFO, up to `count` words.
    int dmaOutRest(std::uint32_t* words, int count);

private:
    bool powered_ = false;
};

}  // namespace psx::movie
