/*
 * Moves words between caller buffers and the kit's MDEC DMA. dmaIn writes words until the input
 * stops taking them. dmaOut and dmaOutRest read output words and place each one by the offset the
 * kit reads out with it.
 */
#include "psx/movie/MdecDevice.h"

#include "kit/mdec/hardware.h"

namespace psx::movie {
namespace {

// The offset is two's complement: a colour macroblock's words move both ways
// within the macroblock. A word whose place lies outside the buffer is dropped.
void placeNextWord(std::uint32_t* words, int index, int count) {
    std::uint32_t offset = 0;
    const std::uint32_t word = MDEC_DMARead(&offset);
    // The offset is read as signed and added in 64 bits, so index plus offset cannot overflow.
    const std::int64_t at = std::int64_t{index} + static_cast<std::int32_t>(offset);
    if (at >= 0 && at < count) {
        words[at] = word;
    }
}

}  // namespace

int MdecDevice::dmaIn(const std::uint32_t* words, int count) {
    int accepted = 0;
    for (; accepted < count; ++accepted) {
        if (!MDEC_DMACanWrite()) {
            // With the input full and output waiting, it stops rather than run the decoder,
            // leaving the output for the caller to take.
            if (MDEC_DMACanRead()) {
                break;
            }
            // The decoder runs once, and the write is tried again.
            MDEC_Run(kRunClocks);
            if (!MDEC_DMACanWrite()) {
                break;
            }
        }
        MDEC_DMAWrite(words[accepted]);
    }
    return accepted;
}

int MdecDevice::dmaOut(std::uint32_t* words, int count) {
    int taken = 0;
    for (; taken < count; ++taken) {
        if (!MDEC_DMACanRead()) {
            MDEC_Run(kRunClocks);
            if (!MDEC_DMACanRead()) {
                break;
            }
        }
        placeNextWord(words, taken, count);
    }
    return taken;
}

int MdecDevice::dmaOutRest(std::uint32_t* words, int count) {
    int taken = 0;
    // Reads while the status port's output-empty bit is clear; it never runs the decoder.
    while (taken < count && (MDEC_Read(0, kit::mdec::kStatusPort) & kit::mdec::kStatusOutputEmpty) == 0) {
        placeNextWord(words, taken, count);
        ++taken;
    }
    return taken;
}

}  // namespace psx::movie
