#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <functional>
#include <vector>

#include "kit/spu/spu.h"

namespace spu_test {

// What the processor called back, recorded by the test's own definitions of
// IRQ_Assert and CDC_GetCDAudioSample.
struct IrqCall {
    int line;
    unsigned level;
    bool operator==(const IrqCall&) const = default;
};
extern std::vector<IrqCall> irqCalls;
extern std::function<std::array<int, 2>()> cdSource;
extern int cdPulls;

// One ADPCM block as the test writes it: 28 nibbles, a shift, a filter and
// the loop flags (1 end, 2 repeat, 4 start).
struct Block {
    std::uint8_t shift = 0;
    std::uint8_t filter = 0;
    std::uint8_t flags = 0;
    std::array<std::uint8_t, 28> nibbles{};
};

// Blocks with varied shifts, filters and nibbles from a fixed seed.
std::vector<Block> makeBlocks(int count, std::uint32_t seed);
std::vector<std::uint8_t> encode(const std::vector<Block>& blocks);
// The test's own decode of blocks in playing order, history carried across.
std::vector<std::int16_t> decode(const std::vector<Block>& order);

// SPUCNT with the processor enabled and unmuted.
inline constexpr std::uint16_t kRunning = 0xC000;
inline constexpr std::uint16_t kIrqEnabled = 0x0040;

// Helpers are public so that tables of cases can drive them.
class SpuTest : public ::testing::Test {
public:
    SpuTest();
    ~SpuTest() override;

    void write(std::uint32_t offset, std::uint16_t value) { SPU_Write(0, offset, value); }
    std::uint16_t read(std::uint32_t offset) { return SPU_Read(0, offset); }
    void writeVoice(unsigned voice, unsigned reg, std::uint16_t value) { write(voice * 0x10 + reg, value); }

    // Through the transfer port by DMA; SPUCNT returns to `control` after.
    void upload(std::uint32_t byteAddress, const std::vector<std::uint8_t>& bytes, std::uint16_t control = kRunning);
    std::vector<std::uint8_t> download(std::uint32_t byteAddress, std::size_t size, std::uint16_t control = kRunning);

    // A voice at full envelope one frame after its attack: volumes 0x3FFF,
    // attack +0x3800 per frame, sustain held at 0x7FFF.
    void setUpVoice(unsigned voice, std::uint32_t byteAddress, std::uint16_t pitch);
    void keyOn(std::uint32_t voices);
    void keyOff(std::uint32_t voices);

    void run(int frames) { SPU_UpdateFromCDC(768 * frames); }
    // Runs `frames` and renders them: interleaved left, right.
    std::vector<std::int16_t> play(int frames);

    SPU_State* state_ = nullptr;
};

}  // namespace spu_test
