#include "psx/audio/spu.h"

// The sound issue puts the SPU device behind these; until then the SPU reads
// as zeros and ignores what it is given.
namespace psx::audio::spu {

std::uint16_t read(std::uint32_t) { return 0; }

void write(std::uint32_t, std::uint32_t) {}

void dmaWrite(const std::uint32_t*, int) {}

int dmaRead(std::uint32_t* words, int count) {
    for (int i = 0; i < count; ++i)
        words[i] = 0;
    return count;
}

}  // namespace psx::audio::spu
