/*
 * Provides the shared fixture for the sound unit tests: the C hooks the unit calls, a block
 * builder and encoder, a reference decoder, and SpuTest's register, DMA and voice helpers.
 * irqCalls, cdSource and cdPulls are globals because the hooks are plain C functions; the SpuTest
 * constructor resets them before it creates and binds a fresh state, so each test starts from its
 * own powered-up, running unit with main volume set.
 */
#include "spu_fixture.h"

#include <algorithm>

namespace spu_test {

std::vector<IrqCall> irqCalls;
std::function<std::array<int, 2>()> cdSource;
int cdPulls = 0;

}  // namespace spu_test

// Every raise and lower of an interrupt line is logged in order, so tests can compare the whole
// sequence.
extern "C" void IRQ_Assert(int line, unsigned level) { spu_test::irqCalls.push_back({line, level}); }

extern "C" void CDC_GetCDAudioSample(int out[2]) {
    ++spu_test::cdPulls;
    // With no source set, the unit is fed silence, and the pull is still counted.
    const std::array<int, 2> sample = spu_test::cdSource ? spu_test::cdSource() : std::array<int, 2>{};
    out[0] = sample[0];
    out[1] = sample[1];
}

namespace spu_test {

std::vector<Block> makeBlocks(int count, std::uint32_t seed) {
    std::uint32_t x = seed;
    const auto next = [&x] {
        // A fixed linear congruential step, so the same seed always gives the same blocks; only
        // the low 4 bits of the top byte are kept.
        x = x * 1664525u + 1013904223u;
        return x >> 24;
    };
    std::vector<Block> blocks(count);
    for (int i = 0; i < count; ++i) {
        // Shift cycles through 2 to 10 and filter through 1, 2, 3, 4, 0, so a few blocks cover
        // every filter.
        blocks[i].shift = static_cast<std::uint8_t>(2 + i % 9);
        blocks[i].filter = static_cast<std::uint8_t>((i + 1) % 5);
        for (auto& nibble : blocks[i].nibbles) {
            nibble = static_cast<std::uint8_t>(next() & 0xF);
        }
    }
    return blocks;
}

std::vector<std::uint8_t> encode(const std::vector<Block>& blocks) {
    std::vector<std::uint8_t> bytes;
    for (const Block& block : blocks) {
        // Each block becomes 16 bytes: a header with filter in the high nibble and shift in the
        // low, the flags byte, then 14 bytes with two nibbles each, the earlier nibble in the low
        // half.
        bytes.push_back(static_cast<std::uint8_t>(block.filter << 4 | block.shift));
        bytes.push_back(block.flags);
        for (int i = 0; i < 28; i += 2) {
            bytes.push_back(static_cast<std::uint8_t>(block.nibbles[i + 1] << 4 | block.nibbles[i]));
        }
    }
    return bytes;
}

std::vector<std::int16_t> decode(const std::vector<Block>& order) {
    // Weights in 64ths: sample = nibble scaled + (a * s[-1] + b * s[-2] + 32) / 64.
    static const int a[5] = {0, 60, 115, 98, 122};
    static const int b[5] = {0, 0, -52, -55, -60};
    std::vector<std::int16_t> out;
    int s1 = 0;
    int s2 = 0;
    for (const Block& block : order) {
        for (std::uint8_t nibble : block.nibbles) {
            // Example: nibble 0xF is -1; with shift 2 it scales to -4096 / 4 = -1024, and division
            // truncates toward zero for larger shifts.
            const int signedNibble = nibble >= 8 ? nibble - 16 : nibble;
            const int scaled = signedNibble * 4096 / (1 << block.shift);
            int value = scaled + ((a[block.filter] * s1 + b[block.filter] * s2 + 32) >> 6);
            value = std::clamp(value, -32768, 32767);
            out.push_back(static_cast<std::int16_t>(value));
            // History carries across blocks, so order must list blocks as the voice plays them,
            // repeats included.
            s2 = s1;
            s1 = value;
        }
    }
    return out;
}

SpuTest::SpuTest() {
    irqCalls.clear();
    cdSource = nullptr;
    cdPulls = 0;
    state_ = SPU_NewState();
    SPU_BindState(state_);
    SPU_Init();
    SPU_Power();
    // Keeps the unit running and sets main volume on both sides, which the mixer tests count on.
    write(0x1AA, kRunning);
    write(0x180, 0x3FFF);
    write(0x182, 0x3FFF);
}

SpuTest::~SpuTest() { SPU_FreeState(state_); }

void SpuTest::upload(std::uint32_t byteAddress, const std::vector<std::uint8_t>& bytes, std::uint16_t control) {
    // Mode 0x20 selects DMA write; the control bits passed in stay set throughout, so a caller can
    // keep IRQ or reverb enabled during the transfer.
    write(0x1AA, control | 0x20);
    // The address is sent in 8-byte units, so any low 3 bits of byteAddress are dropped.
    write(0x1A6, static_cast<std::uint16_t>(byteAddress / 8));
    for (std::size_t i = 0; i < bytes.size(); i += 4) {
        std::uint32_t word = 0;
        // Bytes pack little-endian; a final partial word is padded with zeros and still written
        // whole.
        for (std::size_t j = 0; j < 4 && i + j < bytes.size(); ++j) {
            word |= std::uint32_t{bytes[i + j]} << (8 * j);
        }
        SPU_WriteDMA(word);
    }
    // Putting back the plain control word leaves transfer mode.
    write(0x1AA, control);
}

std::vector<std::uint8_t> SpuTest::download(std::uint32_t byteAddress, std::size_t size, std::uint16_t control) {
    // Mode 0x30 selects DMA read; whole words are read and the last one is cut to the size asked
    // for.
    write(0x1AA, control | 0x30);
    write(0x1A6, static_cast<std::uint16_t>(byteAddress / 8));
    std::vector<std::uint8_t> bytes;
    while (bytes.size() < size) {
        const std::uint32_t word = SPU_ReadDMA();
        for (int j = 0; j < 4 && bytes.size() < size; ++j) {
            bytes.push_back(static_cast<std::uint8_t>(word >> (8 * j)));
        }
    }
    write(0x1AA, control);
    return bytes;
}

void SpuTest::setUpVoice(unsigned voice, std::uint32_t byteAddress, std::uint16_t pitch) {
    writeVoice(voice, 0x0, 0x3FFF);
    writeVoice(voice, 0x2, 0x3FFF);
    writeVoice(voice, 0x4, pitch);
    writeVoice(voice, 0x6, static_cast<std::uint16_t>(byteAddress / 8));
    writeVoice(voice, 0x8, 0x000F);
    writeVoice(voice, 0xA, 0x0000);
}

void SpuTest::keyOn(std::uint32_t voices) {
    write(0x188, static_cast<std::uint16_t>(voices));
    write(0x18A, static_cast<std::uint16_t>(voices >> 16));
}

void SpuTest::keyOff(std::uint32_t voices) {
    write(0x18C, static_cast<std::uint16_t>(voices));
    write(0x18E, static_cast<std::uint16_t>(voices >> 16));
}

std::vector<std::int16_t> SpuTest::play(int frames) {
    run(frames);
    std::vector<std::int16_t> samples(2 * static_cast<std::size_t>(frames));
    const int got = SPU_Render(samples.data(), frames);
    // A frame is a left and right sample; a negative count from the render call gives an empty
    // result.
    samples.resize(2 * static_cast<std::size_t>(std::max(got, 0)));
    return samples;
}

}  // namespace spu_test
