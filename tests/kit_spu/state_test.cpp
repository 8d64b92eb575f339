#include <algorithm>
#include <cstring>

#include "spu_fixture.h"
#include "support/kit_state.h"

namespace spu_test {
namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes save() { return testsupport::saveKitState(SPU_StateAction); }

int load(const Bytes& bytes) { return testsupport::loadKitState(SPU_StateAction, bytes); }

// A CD source whose samples depend only on how often it was asked since
// `restartCd`, so two runs from one state hear the same input.
int cdPosition = 0;
void restartCd(int position) {
    cdPosition = position;
    cdSource = [] {
        const int n = cdPosition++;
        return std::array<int, 2>{(n * 37) % 4000 - 2000, (n * 91) % 6000 - 3000};
    };
}

class StateTest : public SpuTest {
protected:
    // Renders in uneven steps, recording what each step answered and ENDX as
    // well, so the clocks carried between frames count.
    std::vector<std::int32_t> playUnevenly() {
        std::vector<std::int32_t> heard;
        std::vector<std::int16_t> buffer(2 * 4096);
        for (int i = 0; i < 600; ++i) {
            heard.push_back(SPU_UpdateFromCDC(4000 + (i * 7919) % 5000));
            const std::int32_t frames = SPU_Render(buffer.data(), 4096);
            heard.push_back(frames);
            heard.push_back(SPU_Read(0, 0x19C));
            heard.insert(heard.end(), buffer.begin(), buffer.begin() + 2 * frames);
        }
        return heard;
    }

    // Voices at several pitches with reverb, noise, pitch modulation, a
    // sweeping volume and CD input, a key-on still pending and frames left
    // unrendered: everything a state has to carry.
    void makeBusy() {
        std::vector<Block> blocks = makeBlocks(12, 99);
        blocks[2].flags = 0x04;
        blocks[11].flags = 0x03;
        upload(0x1000, encode(blocks), kRunning | 0x0085);
        const std::uint16_t reverb[32] = {0x20,   0x10,   0x6000, 0x5000, 0x4000, 0x3000, 0x2000, 0x5000,
                                          0x5000, 0x4000, 0x300,  0x2A0,  0x280,  0x260,  0x240,  0x220,
                                          0x200,  0x1E0,  0x1C0,  0x1A0,  0x180,  0x160,  0x140,  0x120,
                                          0x100,  0xE0,   0xC0,   0xA0,   0x80,   0x60,   0x7000, 0x7000};
        for (unsigned i = 0; i < 32; ++i) {
            write(0x1C0 + 2 * i, reverb[i]);
        }
        write(0x1A2, 0x7C000 / 8);
        write(0x184, 0x5000);
        write(0x186, 0x5000);
        write(0x1B0, 0x6000);
        write(0x1B2, 0x6000);
        for (unsigned v = 0; v < 6; ++v) {
            setUpVoice(v, 0x1000, static_cast<std::uint16_t>(0x0600 + 0x0380 * v));
            writeVoice(v, 0x8, static_cast<std::uint16_t>(0x8A00 | v << 4 | 0x9));
            writeVoice(v, 0xA, static_cast<std::uint16_t>(0x4C00 | 0x20 | v));
        }
        write(0x182, 0x8000 | 0x2000 | 50);
        write(0x190, 0b000100);
        write(0x194, 0b100000);
        write(0x198, 0b011011);
        write(0x1AA, kRunning | 0x0085 | (5 << 10) | (2 << 8));
        keyOn(0b111111);
        run(1500);
        keyOff(0b000011);
        run(301);  // odd: the reverb is between the two frames of a pair
        std::int16_t buffer[2 * 1000];
        SPU_Render(buffer, 1000);
        SPU_UpdateFromCDC(500);
        keyOn(0b000001);
        keyOff(0b100000);
    }
};

TEST_F(StateTest, ALoadedStateRendersWhatTheSavedOneRenders) {
    restartCd(0);
    makeBusy();
    const int savedCd = cdPosition;
    const Bytes bytes = save();

    SPU_State* fresh = SPU_NewState();
    SPU_BindState(fresh);
    ASSERT_EQ(load(bytes), 1);
    EXPECT_EQ(save(), bytes) << "a loaded state saves the bytes it came from";
    restartCd(savedCd);
    const std::vector<std::int32_t> loaded = playUnevenly();

    SPU_BindState(state_);
    restartCd(savedCd);
    const std::vector<std::int32_t> original = playUnevenly();
    EXPECT_EQ(loaded, original);
    EXPECT_GT(std::count_if(original.begin(), original.end(), [](std::int32_t s) { return s != 0; }), 10000);
    SPU_FreeState(fresh);
}

TEST_F(StateTest, RefusesBytesThatAreNotAWholeStateAndKeepsItsOwn) {
    makeBusy();
    const Bytes good = save();
    struct Case {
        const char* name;
        Bytes bytes;
    };
    Bytes otherMagic = good;
    otherMagic[0] ^= 0xFF;
    Bytes otherVersion = good;
    otherVersion[8] += 1;
    Bytes extra = good;
    extra.push_back(0);
    // The state ends with the count of frames waiting to be rendered.
    Bytes overfull = good;
    std::memset(overfull.data() + overfull.size() - 4, 0xFF, 4);
    const Case cases[] = {
        {"empty", {}},
        {"other magic", otherMagic},
        {"other version", otherVersion},
        {"one byte short", Bytes(good.begin(), good.end() - 1)},
        {"half", Bytes(good.begin(), good.begin() + std::ptrdiff_t(good.size() / 2))},
        {"one byte extra", extra},
        {"queue count past its capacity", overfull},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(load(c.bytes), 0);
        EXPECT_EQ(save(), good);
    }

    SPU_BindState(nullptr);
    EXPECT_EQ(load(good), 0);
    KitStateStream stream{};
    EXPECT_EQ(SPU_StateAction(&stream, 0, 0), 0);
    EXPECT_EQ(stream.data, nullptr);
    SPU_BindState(state_);
}

// The offsets of every place `bytes` holds `value` as a little-endian word.
std::vector<std::size_t> placesOf(const Bytes& bytes, std::uint32_t value) {
    std::vector<std::size_t> places;
    for (std::size_t i = 0; i + 4 <= bytes.size(); ++i) {
        std::uint32_t word = 0;
        std::memcpy(&word, bytes.data() + i, 4);
        if (word == value) {
            places.push_back(i);
        }
    }
    return places;
}

// An envelope wait or noise timer no running engine can hold (a voice frozen
// for 2^31 frames, or a count one decrement from overflow) makes the whole
// state refused; the ends of the ranges the engine keeps to load. Each counter is found
// by the distinctive value one frame leaves in it.
TEST_F(StateTest, RefusesEnvelopeWaitsAndNoiseTimersOutsideTheirRange) {
    struct Case {
        const char* name;
        std::uint16_t control;     // SPUCNT for the frame
        std::uint16_t mainLeft;    // main volume left: a sweep at the slowest rate, or fixed
        std::uint32_t afterOne;    // the counter after one frame
        std::uint32_t possible;    // a value the engine can leave there (an end of its range)
        std::uint32_t impossible;  // one past that end
    };
    const Case cases[] = {
        {"sweep wait at the slowest rate", kRunning, 0x807F, 1u << 20, 4u << 20, (4u << 20) + 1},
        {"sweep wait negative", kRunning, 0x807F, 1u << 20, 0, 0xFFFFFFFF},
        {"noise timer at shift 0", kRunning, 0, 0x20000 - 4, 0x1FFFF, 0x20000},
        {"noise timer at the bottom of int32", kRunning, 0, 0x20000 - 4, 0, 0x80000000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SPU_Init();
        SPU_Power();
        write(0x1AA, c.control);
        write(0x180, c.mainLeft);
        run(1);
        const Bytes good = save();
        const std::vector<std::size_t> places = placesOf(good, c.afterOne);
        ASSERT_EQ(places.size(), 1u);
        Bytes possible = good;
        std::memcpy(possible.data() + places[0], &c.possible, 4);
        Bytes impossible = good;
        std::memcpy(impossible.data() + places[0], &c.impossible, 4);
        EXPECT_EQ(load(impossible), 0);
        EXPECT_EQ(save(), good) << "a refused load keeps the state it had";
        EXPECT_EQ(load(possible), 1);
    }
}

// An envelope level stays within 0..0x7FFF, also one the guest writes: a
// state with a negative one is refused, so every state the guest can make loads.
TEST_F(StateTest, EnvelopeLevelsStayWithinTheEnginesRange) {
    writeVoice(3, 0x8, 0x1111);
    writeVoice(3, 0xA, 0x2222);
    writeVoice(3, 0xC, 0x5A5B);
    const Bytes good = save();
    // The envelope keeps its two registers, its phase byte, then the level.
    const Bytes envelope = {0x11, 0x11, 0x22, 0x22};
    std::vector<std::size_t> levels;
    for (auto at = good.begin(); (at = std::search(at, good.end(), envelope.begin(), envelope.end())) != good.end();
         ++at) {
        const auto level = static_cast<std::size_t>(at - good.begin()) + envelope.size() + 1;
        if (level + 2 <= good.size() && good[level] == 0x5B && good[level + 1] == 0x5A) {
            levels.push_back(level);
        }
    }
    ASSERT_EQ(levels.size(), 1u);
    Bytes negative = good;
    negative[levels[0] + 1] = 0x80;
    EXPECT_EQ(load(negative), 0);
    EXPECT_EQ(save(), good);

    writeVoice(3, 0xC, 0x8000);
    EXPECT_EQ(SPU_Read(0, 0x3C), 0) << "a negative level written is taken as silence";
    EXPECT_EQ(load(save()), 1);
}

// A machine that loads a state taken before its SPU interrupt fired must
// see the next hit as a rising edge again.
TEST_F(StateTest, LoadingAStateWithTheFlagClearLowersTheLine) {
    const Bytes before = save();
    write(0x1A4, 0x10);
    write(0x1AA, kRunning | kIrqEnabled);
    upload(0x80, Bytes(16, 0), kRunning | kIrqEnabled);
    ASSERT_EQ(irqCalls, std::vector<IrqCall>({{9, 1}}));
    ASSERT_EQ(load(before), 1);
    EXPECT_EQ(irqCalls, std::vector<IrqCall>({{9, 1}, {9, 0}}));
}

}  // namespace
}  // namespace spu_test
