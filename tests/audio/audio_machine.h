#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "kit/spu/gaussian_table.h"
#include "psx/core/Core.h"
#include "psx/core/IrqBit.h"
#include "psx/game/Game.h"
#include "psx/game/GameRuntime.h"
#include "psx/game/TitleAudio.h"
#include "support/null_runtime.h"

// A machine for the sound tests, driven the way the guest drives it: SPU
// registers and DMA channel 4 through the memory map.
namespace audiotest {

inline constexpr auto kMapped = psx::cpu::ExecutableWriteSource::mapped_store;

// SPU registers in the guest's address space.
inline constexpr std::uint32_t kSpuBase = 0x1F801C00;
inline constexpr std::uint32_t kMainVolumeLeft = 0x1F801D80;
inline constexpr std::uint32_t kMainVolumeRight = 0x1F801D82;
inline constexpr std::uint32_t kReverbVolumeLeft = 0x1F801D84;
inline constexpr std::uint32_t kReverbVolumeRight = 0x1F801D86;
inline constexpr std::uint32_t kKeyOnLow = 0x1F801D88;
inline constexpr std::uint32_t kKeyOnHigh = 0x1F801D8A;
inline constexpr std::uint32_t kKeyOffLow = 0x1F801D8C;
inline constexpr std::uint32_t kReverbOnLow = 0x1F801D98;
inline constexpr std::uint32_t kReverbOnHigh = 0x1F801D9A;
inline constexpr std::uint32_t kReverbBase = 0x1F801DA2;
inline constexpr std::uint32_t kIrqAddress = 0x1F801DA4;
inline constexpr std::uint32_t kTransferAddress = 0x1F801DA6;
inline constexpr std::uint32_t kControl = 0x1F801DAA;
inline constexpr std::uint32_t kIStat = 0x1F801070;

// SPUCNT: enabled and unmuted; DMA write mode; IRQ enable; reverb master.
inline constexpr std::uint16_t kRunning = 0xC000;
inline constexpr std::uint16_t kDmaWriteMode = 0x0020;
inline constexpr std::uint16_t kIrqEnable = 0x0040;
inline constexpr std::uint16_t kReverbEnable = 0x0080;

inline constexpr std::uint32_t kDmaMadr = 0x1F8010C0;
inline constexpr std::uint32_t kDmaBcr = 0x1F8010C4;
inline constexpr std::uint32_t kDmaChcr = 0x1F8010C8;
inline constexpr std::uint32_t kChcrFromRamStart = 0x01000201;

inline constexpr std::uint32_t kNtscFieldClocks = 566'203;

// A title runtime whose audio processor keeps every sample it is shown.
struct RecordingRuntime : testsupport::NullRuntime, psx::game::TitleAudio {
    psx::game::TitleAudio* audio(Core&) const override { return const_cast<RecordingRuntime*>(this); }
    void process(std::int16_t* frames, int count) override {
        samples.insert(samples.end(), frames, frames + 2 * count);
    }
    std::vector<std::int16_t> samples;
};

using testsupport::nullRuntime;

// A Game whose SPU device is bound to its core, as the frame-loop shell binds it.
inline std::unique_ptr<Game> makeBoundGame(psx::game::GameRuntime& runtime = nullRuntime()) {
    auto game = std::make_unique<Game>(runtime);
    game->spuDevice.bind(game->core);
    return game;
}

inline void spuWrite(Core& core, std::uint32_t address, std::uint16_t value) { core.mem_w16(address, value, kMapped); }

// One ADPCM block: a shift, a filter, loop flags (1 end, 2 repeat, 4 start)
// and 28 four-bit samples.
struct AdpcmBlock {
    std::uint8_t shift = 0;
    std::uint8_t filter = 0;
    std::uint8_t flags = 0;
    std::array<std::uint8_t, 28> nibbles{};
};

inline std::vector<AdpcmBlock> makeBlocks(int count, std::uint32_t seed) {
    std::vector<AdpcmBlock> blocks(static_cast<std::size_t>(count));
    std::uint32_t x = seed;
    for (int i = 0; i < count; ++i) {
        AdpcmBlock& block = blocks[static_cast<std::size_t>(i)];
        block.shift = static_cast<std::uint8_t>(1 + i % 10);
        block.filter = static_cast<std::uint8_t>(i % 5);
        for (std::uint8_t& nibble : block.nibbles) {
            x = x * 1103515245u + 12345u;
            nibble = static_cast<std::uint8_t>(x >> 28);
        }
    }
    return blocks;
}

inline std::vector<std::uint8_t> encode(const std::vector<AdpcmBlock>& blocks) {
    std::vector<std::uint8_t> bytes;
    for (const AdpcmBlock& block : blocks) {
        bytes.push_back(static_cast<std::uint8_t>(block.filter << 4 | block.shift));
        bytes.push_back(block.flags);
        for (std::size_t i = 0; i < block.nibbles.size(); i += 2) {
            bytes.push_back(static_cast<std::uint8_t>(block.nibbles[i + 1] << 4 | block.nibbles[i]));
        }
    }
    return bytes;
}

// The console's ADPCM decode of blocks in playing order: each sample is its
// nibble placed in the top of 16 bits and shifted right, plus the filter's
// weighted sum of the two previous outputs in 64ths.
inline std::vector<std::int16_t> decode(const std::vector<AdpcmBlock>& order) {
    static constexpr std::array<int, 5> kPositive = {0, 60, 115, 98, 122};
    static constexpr std::array<int, 5> kNegative = {0, 0, -52, -55, -60};
    std::vector<std::int16_t> out;
    int older = 0;
    int old = 0;
    for (const AdpcmBlock& block : order) {
        for (std::uint8_t nibble : block.nibbles) {
            const int top = static_cast<std::int16_t>(nibble << 12);
            const int predicted = (kPositive[block.filter] * old + kNegative[block.filter] * older + 32) >> 6;
            const int sample = std::clamp((top >> block.shift) + predicted, -32768, 32767);
            out.push_back(static_cast<std::int16_t>(sample));
            older = old;
            old = sample;
        }
    }
    return out;
}

// The order in which a voice plays `blocks`: all of them, then `passes` more
// times the loop that begins at block `loopStart`.
inline std::vector<AdpcmBlock> playingOrder(const std::vector<AdpcmBlock>& blocks, std::size_t loopStart, int passes) {
    std::vector<AdpcmBlock> order = blocks;
    for (int pass = 0; pass < passes; ++pass) {
        order.insert(order.end(), blocks.begin() + static_cast<std::ptrdiff_t>(loopStart), blocks.end());
    }
    return order;
}

inline std::int32_t volume(std::int32_t sample, std::int32_t level) { return (sample * level) >> 15; }

// One voice at pitch 0x1000 reads one decoded sample per frame: frame n
// interpolates samples n-3..n at phase 0 of the four-tap kernel, under an
// envelope of min(n x 0x3800, 0x7FFF) and voice and main volumes of 0x7FFE.
inline std::vector<std::int16_t> expectedVoiceAtUnitPitch(const std::vector<std::int16_t>& decoded) {
    const auto& g = kit::spu::kGaussianTable;
    const auto at = [&decoded](std::int64_t k) { return k < 0 ? 0 : decoded[static_cast<std::size_t>(k)]; };
    std::vector<std::int16_t> out;
    for (std::int64_t n = 0; n < std::int64_t(decoded.size()); ++n) {
        const std::int32_t interpolated = std::clamp(
            (g[255] * at(n - 3) + g[511] * at(n - 2) + g[256] * at(n - 1) + g[0] * at(n)) >> 15, -32768, 32767);
        const std::int32_t envelope = static_cast<std::int32_t>(std::min<std::int64_t>(n * 0x3800, 0x7FFF));
        const auto sample = static_cast<std::int16_t>(volume(volume(volume(interpolated, envelope), 0x7FFE), 0x7FFE));
        out.push_back(sample);
        out.push_back(sample);
    }
    return out;
}

// A field's output (737 stereo frames) begins with voice 0 playing `blocks`
// at unit pitch: all of them, then the loop from block 1 three more times.
inline void expectFieldPlaysLoopFromBlockOne(const std::vector<std::int16_t>& samples,
                                             const std::vector<AdpcmBlock>& blocks) {
    const std::vector<std::int16_t> expected = expectedVoiceAtUnitPitch(decode(playingOrder(blocks, 1, 3)));
    ASSERT_EQ(samples.size(), 2u * 737);
    ASSERT_LT(expected.size(), samples.size());
    const std::vector<std::int16_t> played(samples.begin(),
                                           samples.begin() + static_cast<std::ptrdiff_t>(expected.size()));
    EXPECT_EQ(played, expected);
}

// Copies `bytes` into guest RAM and sends them to sound RAM at `soundAddress`
// with DMA channel 4, SPUCNT in DMA-write mode meanwhile.
inline void dmaToSoundRam(Core& core, std::uint32_t soundAddress, const std::vector<std::uint8_t>& bytes) {
    constexpr std::uint32_t kStaging = 0x80100000;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        core.mem_w8(kStaging + static_cast<std::uint32_t>(i), bytes[i], kMapped);
    }
    spuWrite(core, kControl, kRunning | kDmaWriteMode);
    spuWrite(core, kTransferAddress, static_cast<std::uint16_t>(soundAddress / 8));
    core.mem_w32(kDmaMadr, kStaging, kMapped);
    core.mem_w32(kDmaBcr, static_cast<std::uint32_t>((bytes.size() + 3) / 4), kMapped);
    core.mem_w32(kDmaChcr, kChcrFromRamStart, kMapped);
    spuWrite(core, kControl, kRunning);
}

// Voice volumes 0x3FFF, the given pitch and start, and an envelope that
// attacks by 0x3800 per frame and holds at full level.
inline void setUpVoice(Core& core, unsigned voice, std::uint32_t soundAddress, std::uint16_t pitch) {
    const std::uint32_t base = kSpuBase + 0x10 * voice;
    spuWrite(core, base + 0x0, 0x3FFF);
    spuWrite(core, base + 0x2, 0x3FFF);
    spuWrite(core, base + 0x4, pitch);
    spuWrite(core, base + 0x6, static_cast<std::uint16_t>(soundAddress / 8));
    spuWrite(core, base + 0x8, 0x000F);
    spuWrite(core, base + 0xA, 0x0000);
}

// The guest's view of a field: its CPU time passes, then the audio output
// closes it.
inline void runField(Game& game) {
    game.timing.advanceGuestInstructionTicks(kNtscFieldClocks);
    game.spuAudio.frame();
}

inline bool spuInterruptPending(const Game& game) { return (game.core.iStat & (1u << kIrqSpu)) != 0; }

inline void acknowledgeSpuInterrupt(Game& game) { game.core.mem_w32(kIStat, ~(1u << kIrqSpu), kMapped); }

}  // namespace audiotest
