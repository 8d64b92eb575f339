// Bound states, raw register saves and the kit's own saved bytes.

#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "gte_fixture.h"

namespace gte_test {
namespace {

// Lets unique_ptr release states through GTE_FreeState, which the last test shows also unbinds a
// state that is still bound.
struct StateDeleter {
    void operator()(GTE_State* s) const { GTE_FreeState(s); }
};
using OwnedState = std::unique_ptr<GTE_State, StateDeleter>;

// Compares whole states byte by byte, so registers, FLAG and the precise FIFO must all match.
bool same(const GTE_State& a, const GTE_State& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// A scene for one machine: a rotation, a translation, a light set-up and
// three vertices, all scaled by `k` so two machines differ everywhere.
void writeScene(int k) {
    // Writes go through the moves, so the scene lands in whichever state is bound at the time.
    GTE_WriteCR(RT11RT12, 0x1000 - 16 * k);
    GTE_WriteCR(RT13RT21, 0x00400020 * k);
    GTE_WriteCR(RT22RT23, 0x0F00);
    GTE_WriteCR(RT31RT32, 0x00100000 * k);
    GTE_WriteCR(RT33, 0x1000 + 8 * k);
    GTE_WriteCR(TRX, 30 * k);
    GTE_WriteCR(TRY, -20 * k);
    GTE_WriteCR(TRZ, 800 + 100 * k);
    GTE_WriteCR(OFX, (160 + k) << 16);
    GTE_WriteCR(OFY, (120 - k) << 16);
    GTE_WriteCR(H, 256 + 64 * k);
    GTE_WriteCR(DQA, -0x80 * k);
    GTE_WriteCR(DQB, 0x01000000);
    GTE_WriteCR(L13L21, 0x10001000);
    GTE_WriteCR(LR1LR2, 0x1000 * k);
    GTE_WriteCR(LG2LG3, 0x08000800);
    GTE_WriteCR(LB3, 0x800 * k);
    GTE_WriteCR(RBK, 0x40 * k);
    GTE_WriteCR(RFC, 0x800);
    GTE_WriteCR(ZSF3, 0x155 * k);
    GTE_WriteDR(RGBC, 0x20406080u * k);
    GTE_WriteDR(VXY0, 0x00400040u * k);
    GTE_WriteDR(VZ0, 0x100 * k);
    GTE_WriteDR(VXY1, 0xFF80FF80u * k);
    GTE_WriteDR(VZ1, 0x200);
    GTE_WriteDR(VXY2, 0x00C00010u * k);
    GTE_WriteDR(VZ2, 0x180 * k);
}

// Later commands read what earlier ones left: NCLIP and AVSZ3 use RTPT's screen coordinates and
// depths. Any leak between states therefore carries into later results.
const uint32_t kProgram[] = {
    command(RTPT, true, false), command(NCLIP, false, false), command(AVSZ3, false, false),
    command(NCDT, true, true),  command(RTPS, true, false),   command(MVMVA, true, false, 1, 3, 1),
    command(GPF, false, false),
};

class StateTest : public GteTest {
protected:
    // Allocates and binds a state, writes the scene into it and leaves it bound. Callers rebind
    // before each command through run.
    OwnedState sceneState(int k) {
        OwnedState s(GTE_NewState());
        GTE_BindState(s.get());
        writeScene(k);
        return s;
    }
    static void run(GTE_State* s, uint32_t instruction) {
        GTE_BindState(s);
        GTE_Instruction(instruction);
    }
};

// Each scene's program runs alone first as the reference. Then the two states interleave command
// by command, and each must end as its lone run did, the two must differ, and a's precise FIFO
// must hold what the hook pushed while a was bound.
TEST_F(StateTest, TwoBoundStatesInterleaveWithoutMixing) {
    OwnedState a = sceneState(1), b = sceneState(2);
    OwnedState aAlone = sceneState(1), bAlone = sceneState(2);
    for (uint32_t instruction : kProgram) {
        run(aAlone.get(), instruction);
    }
    for (uint32_t instruction : kProgram) {
        run(bAlone.get(), instruction);
    }

    for (uint32_t instruction : kProgram) {
        run(a.get(), instruction);
        run(b.get(), instruction);
    }

    EXPECT_TRUE(same(*a, *aAlone));
    EXPECT_TRUE(same(*b, *bAlone));
    EXPECT_FALSE(same(*a, *b));
    EXPECT_NE(a->precise[2].x, 0.0f);
}

// Copies the raw data, control and flag words into a second state, bypassing the write rules.
// Reads must then match, and running the program on both must keep them equal, so the registers
// and FLAG alone decide every later result.
TEST_F(StateTest, SixtyFourRegistersAndFlagRestoreExactly) {
    OwnedState original = sceneState(1);
    for (uint32_t instruction : kProgram) {
        run(original.get(), instruction);
    }
    // A nonzero flag makes sure the saved flag word is actually exercised.
    ASSERT_NE(original->flag, 0u);

    uint32_t saved[65];
    std::memcpy(saved, original->data, sizeof original->data);
    std::memcpy(saved + 32, original->control, sizeof original->control);
    saved[64] = original->flag;

    OwnedState restored(GTE_NewState());
    std::memcpy(restored->data, saved, sizeof restored->data);
    std::memcpy(restored->control, saved + 32, sizeof restored->control);
    restored->flag = saved[64];

    for (unsigned r = 0; r < 32; ++r) {
        GTE_BindState(original.get());
        const uint32_t data = GTE_ReadDR(r), control = GTE_ReadCR(r);
        GTE_BindState(restored.get());
        EXPECT_EQ(GTE_ReadDR(r), data) << "data register " << r;
        EXPECT_EQ(GTE_ReadCR(r), control) << "control register " << r;
    }
    for (uint32_t instruction : kProgram) {
        run(original.get(), instruction);
        run(restored.get(), instruction);
    }
    EXPECT_EQ(0, std::memcmp(original->data, restored->data, sizeof original->data));
    EXPECT_EQ(0, std::memcmp(original->control, restored->control, sizeof original->control));
    EXPECT_EQ(original->flag, restored->flag);
}

// A stream the test owns: what a save wrote, or bytes offered to a load.
struct Stream {
    KitStateStream s{};
    ~Stream() { std::free(s.data); }
    std::vector<uint8_t> bytes() const { return {s.data, s.data + s.length}; }
    // The buffer gets one spare byte so even an empty offer has an allocation. length excludes
    // that byte.
    void offer(const std::vector<uint8_t>& bytes) {
        std::free(s.data);
        s = {};
        s.data = static_cast<uint8_t*>(std::malloc(bytes.size() + 1));
        std::memcpy(s.data, bytes.data(), bytes.size());
        s.length = bytes.size();
    }
};

// Action 0 saves and action 1 loads, and both return 1 on success. The length is the magic and
// version words, 65 register words, then three precise vertices of five words each.
TEST_F(StateTest, SavedBytesLoadBackWhole) {
    OwnedState original = sceneState(2);
    for (uint32_t instruction : kProgram) {
        run(original.get(), instruction);
    }
    Stream saved;
    GTE_BindState(original.get());
    ASSERT_EQ(GTE_StateAction(&saved.s, 0, 0), 1);
    EXPECT_EQ(saved.s.length, 4u + 4u + 65u * 4u + 3u * 5u * 4u);

    OwnedState loaded(GTE_NewState());
    GTE_BindState(loaded.get());
    Stream offered;
    offered.offer(saved.bytes());
    ASSERT_EQ(GTE_StateAction(&offered.s, 1, 0), 1);
    // A successful load consumes exactly the saved bytes.
    EXPECT_EQ(offered.s.position, offered.s.length);
    EXPECT_TRUE(same(*loaded, *original));
}

TEST_F(StateTest, ForeignBytesAreRefusedAndLoseNothing) {
    OwnedState original = sceneState(1);
    Stream saved;
    GTE_BindState(original.get());
    ASSERT_EQ(GTE_StateAction(&saved.s, 0, 0), 1);
    const std::vector<uint8_t> good = saved.bytes();

    std::vector<std::vector<uint8_t>> bad;
    bad.push_back({});                                                  // empty
    bad.push_back(std::vector<uint8_t>(good.begin(), good.end() - 1));  // one byte short
    bad.push_back(good);
    bad.back()[0] ^= 0xFF;  // another magic
    bad.push_back(good);
    bad.back()[4] = 2;  // a later version
    // Offsets: magic at byte 0, version at byte 4, data registers from byte 8, then control
    // registers, so control register 31 sits at 8 + 32*4 + 31*4 with FLAG right after it.
    constexpr size_t kControl31 = 8 + 32 * 4 + 31 * 4;
    constexpr size_t kFlag = kControl31 + 4;
    constexpr size_t kPrecise = kFlag + 4;  // five words per vertex: x, y, z, f, w
    const auto withWord = [&good](size_t offset, uint32_t value) {
        std::vector<uint8_t> bytes = good;
        std::memcpy(bytes.data() + offset, &value, 4);
        return bytes;
    };
    bad.push_back(withWord(kFlag, 0x80001000));                       // FLAG differs from control register 31
    bad.push_back(withWord(kControl31, 0x80001000));                  // and the other way round
    bad.push_back(withWord(kPrecise, 0x7FC00000));                    // a NaN precise x
    // (2*5+2)*4 skips two whole vertices and the x and y of the third, landing on its z.
    bad.push_back(withWord(kPrecise + (2 * 5 + 2) * 4, 0xFF800000));  // a precise z of minus infinity

    OwnedState target = sceneState(2);
    const GTE_State before = *target;
    // Every bad stream must return 0, leave position at 0 and leave the bound target unchanged.
    for (size_t i = 0; i < bad.size(); ++i) {
        Stream offered;
        offered.offer(bad[i]);
        GTE_BindState(target.get());
        EXPECT_EQ(GTE_StateAction(&offered.s, 1, 0), 0) << "case " << i;
        EXPECT_EQ(offered.s.position, 0u) << "case " << i;
        EXPECT_TRUE(same(*target, before)) << "case " << i;
    }

    // With nothing bound, both load and save refuse.
    GTE_BindState(nullptr);
    Stream offered;
    offered.offer(good);
    EXPECT_EQ(GTE_StateAction(&offered.s, 1, 0), 0);
    Stream unsaved;
    EXPECT_EQ(GTE_StateAction(&unsaved.s, 0, 0), 0);
}

// After the free, nothing is bound: writes are dropped, reads give 0, FLAG reads 0 and commands
// push no vertex.
TEST_F(StateTest, FreeingTheBoundStateUnbindsItAndUnboundCallsDoNothing) {
    GTE_State* s = GTE_NewState();
    GTE_BindState(s);
    GTE_FreeState(s);
    EXPECT_EQ(GTE_CurState(), nullptr);

    GTE_WriteDR(IR1, 5);
    GTE_WriteCR(FLAG, 0x7FFFF000);
    GTE_Instruction(command(RTPT, true, false));
    EXPECT_EQ(GTE_ReadDR(IR1), 0u);
    EXPECT_EQ(GTE_ReadCR(FLAG), 0u);
    EXPECT_TRUE(hooks.pushed.empty());
}

}  // namespace
}  // namespace gte_test
