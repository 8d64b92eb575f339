#pragma once

#include <cstdint>

#include "kit/mdec/mdec.h"

// The holder of the device kit's MDEC state with its DMA glue. The movie
// issue fills it in; the input side already serves the guest's own MDEC DMA.
class MdecDevice {
public:
    // Hands words to the decoder while it accepts them; returns how many it took.
    int dmaIn(const std::uint32_t* words, int count) {
        int accepted = 0;
        while (accepted < count && MDEC_DMACanWrite()) {
            MDEC_DMAWrite(words[accepted]);
            ++accepted;
        }
        return accepted;
    }
};
