/*
 * Checks how the GTE keeps an exact float position beside each integer screen word in its FIFO,
 * read through Gte::projected. Most tests build their own core, set an identity camera and write
 * vertices into data registers. They then execute RTPS, RTPT or NCLIP and check the float entries,
 * depth correction, instruction hooks, raw save and restore, which state is bound, and the
 * geometry services. The abort test runs a named scenario in a child process and reads its signal
 * and error output.
 */
#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <memory>
#include <vector>

#include "core/machine.h"
#include "psx/core/Core.h"
#include "psx/cpu/Gte.h"
#include "psx/gte/guest_projection.h"
#include "support/child_process.h"

namespace {

using psx::cpu::DepthCorrection;
using psx::cpu::Gte;
using psx::gte::ProjectedVertex;

constexpr unsigned kRtps = 0x4A180001;
constexpr unsigned kRtpt = 0x4A280030;
constexpr unsigned kNclip = 0x4B400006;
constexpr unsigned kMac0 = 24;

using coretest::makeCore;

// y goes in the high halfword and x in the low one, so screenWord(7, -8) is 0xFFF80007.
unsigned screenWord(int x, int y) { return (static_cast<unsigned>(y) << 16) | (static_cast<unsigned>(x) & 0xFFFF); }

// Vertex n takes data register 2n for its packed x and y, and 2n + 1 for z.
void setVertex(Gte& gte, unsigned n, int x, int y, int z) {
    gte.writeData(2 * n, screenWord(x, y));
    gte.writeData(2 * n + 1, static_cast<unsigned>(z));
}

// Identity rotation, no translation, the screen centre at (160, 120) and
// H = 200: a vertex at depth z lands at the centre + (x, y) * 200 / z.
void identityCamera(Core& core) {
    core.gte.writeControl(0, 0x1000);
    core.gte.writeControl(2, 0x1000);
    core.gte.writeControl(4, 0x1000);
    psx::gte::setGeomOffset(core, 160, 120);
    psx::gte::setGeomScreen(core, 200);
}

// Three vertices whose projections fall on halves, so the float FIFO shows
// what the integer registers round away.
void threeVertices(Gte& gte) {
    // Vertex 0 traced: 160 + 11 * 200 / 400 = 165.5 and 120 - 6 * 200 / 400 = 117.
    setVertex(gte, 0, 11, -6, 400);    // (165.5, 117)
    setVertex(gte, 1, 100, 50, 800);   // (185, 132.5)
    setVertex(gte, 2, -40, 20, 1600);  // (155, 122.5)
}

// With depth correction off, f and w must read zero, and sxy holds the truncated integer word.
void expectVertex(const ProjectedVertex& v, float x, float y, float depth, unsigned sxy) {
    EXPECT_EQ(v.x, x);
    EXPECT_EQ(v.y, y);
    EXPECT_EQ(v.depth, depth);
    EXPECT_EQ(v.sxy, sxy);
    EXPECT_EQ(v.f, 0.0f);
    EXPECT_EQ(v.w, 0u);
}

TEST(GteBridge, ScreenWordWritesSetTheFloatEntries) {
    auto core = makeCore();
    Gte& gte = core->gte;
    struct Case {
        unsigned r;
        unsigned value;
        float x, y;
    };
    // First case: low halfword 0x0400, read as an 11-bit field, sign-extends to -1024, and 0x03FF
    // gives 1023. Third case: 0x07FF gives -1, and 0xF800 has no bits inside its field, so y is 0.
    const Case cases[] = {
        {14, 0x03FF0400, -1024.0f, 1023.0f},  // both 11-bit limits
        {12, 0x0005FFFB, -5.0f, 5.0f},
        {13, 0xF80007FF, -1.0f, 0.0f},  // bits above each 11-bit field are not part of it
    };
    for (const Case& c : cases) {
        gte.writeData(c.r, c.value);
        const ProjectedVertex v = gte.projected(c.r - 12);
        EXPECT_EQ(v.x, c.x) << c.r;
        EXPECT_EQ(v.y, c.y) << c.r;
        EXPECT_EQ(v.depth, 0.0f) << c.r;
        EXPECT_EQ(v.sxy, c.value) << c.r;
    }

    // SXYP pushes: the oldest entry leaves.
    gte.writeData(15, screenWord(7, -8));
    // Entries 1 and 2 moved down to 0 and 1, and the -5 from register 12 is gone.
    EXPECT_EQ(gte.projected(0).x, -1.0f);
    EXPECT_EQ(gte.projected(1).x, -1024.0f);
    EXPECT_EQ(gte.projected(2).x, 7.0f);
    EXPECT_EQ(gte.projected(2).y, -8.0f);
    EXPECT_EQ(gte.projected(2).sxy, screenWord(7, -8));
}

TEST(GteBridge, TransformsPushFloatVerticesAndNclipDoesNot) {
    auto core = makeCore();
    Gte& gte = core->gte;
    identityCamera(*core);
    threeVertices(gte);

    gte.execute(kRtpt);
    expectVertex(gte.projected(0), 165.5f, 117.0f, 400.0f, screenWord(165, 117));
    expectVertex(gte.projected(1), 185.0f, 132.5f, 800.0f, screenWord(185, 132));
    expectVertex(gte.projected(2), 155.0f, 122.5f, 1600.0f, screenWord(155, 122));

    gte.execute(kNclip);
    // 250 comes from the integer words: 165*132 + 185*122 + 155*117 = 62485, less 165*122 +
    // 185*117 + 155*132 = 62235.
    EXPECT_EQ(gte.readData(kMac0), 250u);  // the integer cross product: no precise value is offered
    expectVertex(gte.projected(0), 165.5f, 117.0f, 400.0f, screenWord(165, 117));
    expectVertex(gte.projected(2), 155.0f, 122.5f, 1600.0f, screenWord(155, 122));

    setVertex(gte, 0, -3, 9, 400);  // (158.5, 124.5)
    // RTPS projects only vertex 0 and pushes it as entry 2, shifting the older two down.
    gte.execute(kRtps);
    expectVertex(gte.projected(0), 185.0f, 132.5f, 800.0f, screenWord(185, 132));
    expectVertex(gte.projected(1), 155.0f, 122.5f, 1600.0f, screenWord(155, 122));
    expectVertex(gte.projected(2), 158.5f, 124.5f, 400.0f, screenWord(158, 124));
}

TEST(GteBridge, DepthCorrectionAppliesUntilTrzIsWritten) {
    auto core = makeCore();
    Gte& gte = core->gte;
    identityCamera(*core);
    threeVertices(gte);
    gte.execute(kRtpt);

    struct Case {
        DepthCorrection correction;
        float depth, f;
        unsigned w;
    };
    // Fields are depthScale, depthOffset, fAddend, w, active. Case two gives 400 - 500, which
    // clamps to 0. Case three is inactive, so depth stays 400 and f and w read zero.
    const Case cases[] = {
        {{0.5f, 50.0f, 2.0f, 7, 1}, 150.0f, 2.0f, 7},  // 400 * 0.5 - 50
        {{1.0f, 500.0f, 0.0f, 0, 1}, 0.0f, 0.0f, 0},   // below the offset: depth 0
        {{0.5f, 50.0f, 2.0f, 7, 0}, 400.0f, 0.0f, 0},  // inactive: nothing applies
    };
    for (const Case& c : cases) {
        gte.setDepthCorrection(c.correction);
        const ProjectedVertex v = gte.projected(0);
        EXPECT_EQ(v.depth, c.depth);
        EXPECT_EQ(v.f, c.f);
        EXPECT_EQ(v.w, c.w);
        EXPECT_EQ(v.x, 165.5f);
    }

    gte.setDepthCorrection({0.5f, 50.0f, 2.0f, 7, 1});
    // Any write to control register 7 zeroes the whole correction, and the register still reads
    // back the written value.
    gte.writeControl(7, 0x1234);
    const DepthCorrection& cleared = gte.depthCorrection();
    EXPECT_EQ(cleared.depthScale, 0.0f);
    EXPECT_EQ(cleared.depthOffset, 0.0f);
    EXPECT_EQ(cleared.fAddend, 0.0f);
    EXPECT_EQ(cleared.w, 0u);
    EXPECT_EQ(cleared.active, 0u);
    EXPECT_EQ(gte.projected(0).depth, 400.0f);
    EXPECT_EQ(gte.readControl(7), 0x1234u);
}

// Records each hook call in order with its side, its record and MAC0 as read inside the hook, so a
// test can tell whether the hook ran before or after the command.
struct HookLog {
    struct Call {
        bool before;
        Gte::InstructionRecord record;
        unsigned mac0;  // as the hook saw it
    };
    std::vector<Call> calls;
};

// The user pointer passed to setInstructionHooks must point at a HookLog.
void logBefore(Core& core, const Gte::InstructionRecord& record, void* user) {
    static_cast<HookLog*>(user)->calls.push_back({true, record, core.gte.readData(kMac0)});
}

void logAfter(Core& core, const Gte::InstructionRecord& record, void* user) {
    static_cast<HookLog*>(user)->calls.push_back({false, record, core.gte.readData(kMac0)});
}

TEST(GteBridge, HooksSeeEachCommandBeforeAndAfterItRuns) {
    auto core = makeCore();
    Gte& gte = core->gte;
    identityCamera(*core);
    threeVertices(gte);
    gte.execute(kRtpt);  // unhooked commands are not counted

    HookLog log;
    core->pc() = 0x80012340;
    gte.setInstructionHooks(logBefore, logAfter, &log);
    gte.execute(kNclip);
    // A null before-hook disables only that side, so RTPS logs one call, not two.
    gte.setInstructionHooks(nullptr, logAfter, &log);
    gte.execute(kRtps);

    // Sequence counts hooked commands from 1: NCLIP is 1, RTPS is 2, and the earlier unhooked RTPT
    // never counted.
    ASSERT_EQ(log.calls.size(), 3u);
    EXPECT_TRUE(log.calls[0].before);
    EXPECT_EQ(log.calls[0].record.sequence, 1u);
    EXPECT_EQ(log.calls[0].record.pc, 0x80012340u);
    EXPECT_EQ(log.calls[0].record.command, kNclip);
    EXPECT_NE(log.calls[0].mac0, 250u);  // NCLIP had not run yet
    EXPECT_FALSE(log.calls[1].before);
    EXPECT_EQ(log.calls[1].record.sequence, 1u);
    EXPECT_EQ(log.calls[1].mac0, 250u);
    EXPECT_FALSE(log.calls[2].before);
    EXPECT_EQ(log.calls[2].record.sequence, 2u);
    EXPECT_EQ(log.calls[2].record.command, kRtps);
}

// One machine's program: camera, vertices, transforms, moves; `k` varies
// every value so that two machines never hold the same registers.
void program(Core& core, int k, int step) {
    Gte& gte = core.gte;
    switch (step) {
        case 0:
            identityCamera(core);
            break;
        case 1:
            gte.writeControl(5, static_cast<unsigned>(3 * k));
            break;
        case 2:
            setVertex(gte, 0, 7 * k, -5 * k, 300 + 50 * k);
            break;
        case 3:
            setVertex(gte, 1, -9 * k, 4 * k, 700 + 30 * k);
            break;
        case 4:
            setVertex(gte, 2, 13 * k, 11 * k, 900 + 70 * k);
            break;
        case 5:
            gte.execute(kRtpt);
            break;
        case 6:
            gte.execute(kNclip);
            break;
        case 7:
            // A direct SXYP write pushes the FIFO between NCLIP and the final RTPS.
            gte.writeData(15, screenWord(k, -k));
            break;
        case 8:
            gte.execute(kRtps);
            break;
    }
}
constexpr int kProgramSteps = 9;

// The FIFO is compared byte for byte, so its floats must match bit for bit.
void expectSameState(const psx::cpu::GteRawState& a, const psx::cpu::GteRawState& b) {
    EXPECT_EQ(a.registers, b.registers);
    EXPECT_EQ(a.flag, b.flag);
    EXPECT_EQ(0, std::memcmp(a.fifo.data(), b.fifo.data(), sizeof a.fifo));
}

// Interleaving two machines step by step must leave each exactly as running it alone does, which
// fails if any GTE state is shared. The last check shows that k made the two differ.
TEST(GteBridge, TwoMachinesInterleaveWithoutMixing) {
    auto a = makeCore();
    auto b = makeCore();
    for (int step = 0; step < kProgramSteps; ++step) {
        program(*a, 1, step);
        program(*b, 2, step);
    }
    auto aloneA = makeCore();
    auto aloneB = makeCore();
    for (int step = 0; step < kProgramSteps; ++step) {
        program(*aloneA, 1, step);
    }
    for (int step = 0; step < kProgramSteps; ++step) {
        program(*aloneB, 2, step);
    }

    expectSameState(a->gte.saveRaw(), aloneA->gte.saveRaw());
    expectSameState(b->gte.saveRaw(), aloneB->gte.saveRaw());
    EXPECT_NE(a->gte.projected(2).x, b->gte.projected(2).x);
}

TEST(GteBridge, RawStateRestoresExactly) {
    auto source = makeCore();
    for (int step = 0; step < kProgramSteps; ++step) {
        program(*source, 3, step);
    }
    source->gte.setDepthCorrection({0.75f, 10.0f, 1.0f, 3, 1});
    const psx::cpu::GteRawState raw = source->gte.saveRaw();
    // 200 is the screen distance identityCamera set in control register 26.
    EXPECT_EQ(raw.registers[32 + 26], 200u);  // control registers follow the 32 data registers

    auto copy = makeCore();
    copy->gte.restoreRaw(raw);
    for (unsigned r = 0; r < 32; ++r) {
        // Registers 12 to 15 are skipped because reading a screen word as a plain word aborts, as
        // the last test shows for register 14.
        if (r < 12 || r > 15) {
            EXPECT_EQ(copy->gte.readData(r), source->gte.readData(r)) << r;
        }
        EXPECT_EQ(copy->gte.readControl(r), source->gte.readControl(r)) << r;
    }
    for (unsigned n = 0; n < 3; ++n) {
        const ProjectedVertex s = source->gte.projected(n);
        const ProjectedVertex c = copy->gte.projected(n);
        // Comparing whole vertices covers depth, f and w, which match only if restoreRaw carried
        // the source's depth correction.
        EXPECT_EQ(0, std::memcmp(&s, &c, sizeof s)) << n;
    }
    source->gte.execute(kRtpt);
    copy->gte.execute(kRtpt);
    expectSameState(copy->gte.saveRaw(), source->gte.saveRaw());
}

// Release clears the bound state only when it belongs to the releasing machine, and destroying a
// machine unbinds its own bound state.
TEST(GteBridge, ReleaseAndDestructionUnbindOnlyTheirOwnState) {
    auto a = makeCore();
    {
        auto b = makeCore();
        a->gte.bind();
        b->gte.release();  // not the current state: nothing
        EXPECT_NE(GTE_CurState(), nullptr);
        b->gte.bind();
    }
    EXPECT_EQ(GTE_CurState(), nullptr);  // the destroyed machine left nothing bound
    a->gte.bind();
    a->gte.release();
    EXPECT_EQ(GTE_CurState(), nullptr);
}

TEST(GteBridge, GeometryServicesSetTheGteAndRememberTheProjection) {
    auto core = makeCore();
    EXPECT_FALSE(core->offsetSet);
    EXPECT_FALSE(core->screenSet);
    psx::gte::setGeomOffset(*core, -160, 120);
    psx::gte::setGeomScreen(*core, 512);
    // The offset goes in the high halfword: -160 << 16 is 0xFF600000.
    EXPECT_EQ(core->gte.readControl(24), 0xFF600000u);
    EXPECT_EQ(core->gte.readControl(25), 120u << 16);
    EXPECT_EQ(core->gte.readControl(26), 512u);
    // The core also keeps the values as floats, with flags showing that each was set.
    EXPECT_EQ(core->offsetX, -160.0f);
    EXPECT_EQ(core->offsetY, 120.0f);
    EXPECT_EQ(core->screenDistance, 512.0f);
    EXPECT_TRUE(core->offsetSet);
    EXPECT_TRUE(core->screenSet);
}

// Reading data register 11 as a word is allowed, but the read of register 14 must abort.
KEPLIN_SCENARIO(screen_word_read_as_a_word) {
    auto core = makeCore();
    core->gte.readData(11);
    core->gte.readData(14);
    return 0;
}

TEST(GteBridge, ReadingAScreenWordAsAPlainWordAborts) {
    const auto child = testsupport::run_scenario("screen_word_read_as_a_word");
    EXPECT_EQ(child.signal, SIGABRT) << child.err;
    // Exactly one matching line shows the abort was reported once, for register 14.
    EXPECT_EQ(testsupport::lines_with(child.err,
                                      "[gte:error] data register 14 read as a word; a projected vertex "
                                      "is read through Gte::projected")
                  .size(),
              1u)
        << child.err;
}

}  // namespace
