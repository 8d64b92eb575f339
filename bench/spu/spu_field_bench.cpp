// Renders display fields of audio with all 24 voices playing looped ADPCM at
// different pitches, pitch modulation, a noise voice, reverb on over a
// 32 KiB work area and CD input mixed in, and prints the host time per field.

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "kit/spu/spu.h"

// Left empty, so interrupt requests made through it have no effect on the bench.
extern "C" void IRQ_Assert(int, unsigned) {}

// Feeds a sawtooth as CD input. Phase runs 1 to 99 and then 0, so the left sample climbs from
// -14,700 to 14,700 and then drops to -15,000, while the right sample mirrors it. At phase 1 the
// left is -14,700 and the right 14,700. The pattern repeats every 100 calls.
extern "C" void CDC_GetCDAudioSample(int out[2]) {
    static int phase = 0;
    phase = (phase + 1) % 100;
    out[0] = (phase - 50) * 300;
    out[1] = (50 - phase) * 300;
}

namespace {

void write(std::uint32_t offset, std::uint16_t value) { SPU_Write(0, offset, value); }

// 64 looping blocks of busy 4-bit samples with every shift and filter.
std::vector<std::uint32_t> makeSample() {
    // Each of the 64 blocks is 16 bytes. The first byte's high nibble cycles 0 to 4 and its low
    // nibble 0 to 11, so block 7 gives 0x27. The second byte is 0x04 in the first block, 0x03 in
    // the last and 0 elsewhere. The last 14 bytes come from a fixed-seed linear congruential
    // generator, so every run renders the same sample.
    std::vector<std::uint8_t> bytes;
    std::uint32_t x = 12345;
    for (int block = 0; block < 64; ++block) {
        bytes.push_back(static_cast<std::uint8_t>((block % 5) << 4 | (block % 12)));
        bytes.push_back(block == 0 ? 0x04 : block == 63 ? 0x03 : 0x00);
        for (int i = 0; i < 14; ++i) {
            x = x * 1103515245u + 12345u;
            bytes.push_back(static_cast<std::uint8_t>(x >> 16));
        }
    }
    // Packs the 1,024 bytes little-endian into 256 words for SPU_WriteDMA.
    std::vector<std::uint32_t> words(bytes.size() / 4);
    for (std::size_t i = 0; i < words.size(); ++i) {
        // The top byte is widened to 32 bits first: shifted as a promoted int, a byte of 0x80 or
        // more would move into the sign bit.
        words[i] =
            bytes[4 * i] | bytes[4 * i + 1] << 8 | bytes[4 * i + 2] << 16 | std::uint32_t{bytes[4 * i + 3]} << 24;
    }
    return words;
}

void setUp() {
    // This register is written again near the end of setUp with its final value; the upload below
    // follows this first value and the 0x1A6 write.
    write(0x1AA, 0xC020);
    write(0x1A6, 0x1000 / 8);
    for (std::uint32_t word : makeSample()) {
        SPU_WriteDMA(word);
    }
    // Taps spread over the work area: echoes from 35 to 420 ms.
    const std::uint16_t reverb[32] = {0x0180, 0x0100, 0x6800, 0x5400, 0xC800, 0x3C00, 0xD000, 0xA800,
                                      0x5800, 0xB000, 0x0F00, 0x0D80, 0x0E40, 0x0C80, 0x0B20, 0x0A60,
                                      0x0E00, 0x0C00, 0x0900, 0x0840, 0x07A0, 0x06E0, 0x0600, 0x0560,
                                      0x0800, 0x0780, 0x0480, 0x0400, 0x0280, 0x0200, 0x7000, 0x7000};
    for (unsigned i = 0; i < 32; ++i) {
        write(0x1C0 + 2 * i, reverb[i]);
    }
    // 0x8000 bytes, the 32 KiB work area, below 0x80000, divided by 8 like the other address
    // writes: 0xF000.
    write(0x1A2, (0x80000 - 0x8000) / 8);
    write(0x184, 0x3000);
    write(0x186, 0x3000);
    write(0x180, 0x3FFF);
    write(0x182, 0x3FFF);
    write(0x1B0, 0x3000);
    write(0x1B2, 0x3000);
    // Six halfwords per voice at a 0x10 stride, each varied by the voice number. Voice 0 gets
    // 0x0800, 0x1400 and 0x0400; voice 23 gets 0x0DC0, 0x0E40 and 0x3D80. Offset +0x6 takes the
    // same 0x1000/8 as the 0x1A6 write before the upload.
    for (unsigned v = 0; v < 24; ++v) {
        const std::uint32_t base = v * 0x10;
        write(base + 0x0, static_cast<std::uint16_t>(0x0800 + v * 0x40));
        write(base + 0x2, static_cast<std::uint16_t>(0x1400 - v * 0x40));
        write(base + 0x4, static_cast<std::uint16_t>(0x0400 + v * 0x0280));
        write(base + 0x6, 0x1000 / 8);
        write(base + 0x8, 0x8A0F);
        write(base + 0xA, 0x4DC5);
    }
    write(0x190, 0x0402);  // voices 1 and 10 pitch-modulated
    write(0x194, 0x0000);
    write(0x196, 0x0080);  // voice 23 plays noise
    // These register pairs hold a bit per voice, the low halfword for voices 0 to 15 and the high
    // one for 16 to 23, as the comments on 0x190 and 0x196 read them; 0xFFFF with 0x00FF sets all
    // 24 bits.
    write(0x198, 0xFFFF);
    write(0x19A, 0x00FF);
    // The pieces combine to 0xD985.
    write(0x1AA, 0xC000 | 0x0080 | 0x0005 | (6 << 10) | (1 << 8));
    // Written last, after every voice and the control value are in place.
    write(0x188, 0xFFFF);
    write(0x18A, 0x00FF);
}

}  // namespace

int main() {
    // write and SPU_WriteDMA pass no state, so the new state is bound before Init, Power and setUp
    // touch it.
    SPU_State* state = SPU_NewState();
    SPU_BindState(state);
    SPU_Init();
    SPU_Power();
    setUp();

    // NTSC fields alternate 566,203 and 566,204 CPU clocks: 737 frames each.
    constexpr int kFields = 3000;
    // About 16.718 ms, the real-time budget the mean is compared against.
    constexpr double kFieldMs = 1000.0 * 897619.0 / 53693175.0;
    // Sized 2 × 1024 for the 1024 requested from SPU_Render; got is what it actually produced,
    // summed for the frames-per-field figure.
    std::vector<std::int16_t> buffer(2 * 1024);
    std::vector<double> ms;
    ms.reserve(kFields);
    long frames = 0;
    for (int field = 0; field < kFields + 60; ++field) {
        const auto start = std::chrono::steady_clock::now();
        // Field numbers divisible by 4 get 566,203 clocks and all others 566,204.
        SPU_UpdateFromCDC(field % 4 == 0 ? 566203 : 566204);
        const int got = SPU_Render(buffer.data(), 1024);
        const auto end = std::chrono::steady_clock::now();
        if (field >= 60) {  // past the attacks and the first reverb pass
            ms.push_back(std::chrono::duration<double, std::milli>(end - start).count());
            frames += got;
        }
    }
    std::sort(ms.begin(), ms.end());
    double sum = 0;
    for (double m : ms) {
        sum += m;
    }
    // Divides by kFields because exactly that many fields were kept after the first 60. The median
    // is ms[1500] and p99 is ms[2970] of the 3,000 sorted times.
    const double mean = sum / kFields;
    std::printf("spu field render (24 voices, reverb, CD input): %d fields, %.1f frames/field\n", kFields,
                double(frames) / kFields);
    std::printf("  mean %.3f ms  median %.3f ms  p99 %.3f ms  max %.3f ms per field\n", mean, ms[kFields / 2],
                ms[kFields * 99 / 100], ms.back());
    std::printf("  %.2f%% of a %.3f ms NTSC field; %.0fx real time\n", 100.0 * mean / kFieldMs, kFieldMs,
                kFieldMs / mean);
    SPU_FreeState(state);
    return 0;
}
