// The register rules of the coprocessor's moves, and what RTPS, RTPT and
// NCLIP tell the host's hooks.

#include <algorithm>
#include <cstring>
#include <iterator>

#include "gte_fixture.h"

namespace gte_test {
namespace {

using RegisterTest = GteTest;

// Each row writes 0x1234F00D and reads it back. The full word marks a 32-bit register, 0xFFFFF00D
// a halfword that sign-extends, and 0x0000F00D one that zero-extends. Control rows then write
// 0xABCD7FFF, whose low half is positive: 32-bit registers must read the whole word and
// sign-extended ones 0x7FFF. No control row zero-extends.
TEST_F(RegisterTest, HalfwordRegistersReadSignOrZeroExtended) {
    struct Row {
        bool control;
        unsigned index;
        uint32_t read;
    };
    const Row rows[] = {
        {false, VXY0, 0x1234F00D},    {false, VZ0, 0xFFFFF00D},  {false, VZ1, 0xFFFFF00D},  {false, VZ2, 0xFFFFF00D},
        {false, RGBC, 0x1234F00D},    {false, OTZ, 0x0000F00D},  {false, IR0, 0xFFFFF00D},  {false, IR3, 0xFFFFF00D},
        {false, SXY0, 0x1234F00D},    {false, SZ0, 0x0000F00D},  {false, SZ3, 0x0000F00D},  {false, RGB2, 0x1234F00D},
        {false, RES1, 0x1234F00D},    {false, MAC0, 0x1234F00D}, {false, MAC3, 0x1234F00D}, {false, LZCS, 0x1234F00D},
        {true, RT11RT12, 0x1234F00D}, {true, RT33, 0xFFFFF00D},  {true, TRX, 0x1234F00D},   {true, L33, 0xFFFFF00D},
        {true, LB3, 0xFFFFF00D},      {true, OFX, 0x1234F00D},   {true, H, 0xFFFFF00D},     {true, DQA, 0xFFFFF00D},
        {true, DQB, 0x1234F00D},      {true, ZSF3, 0xFFFFF00D},  {true, ZSF4, 0xFFFFF00D},
    };
    for (const Row& row : rows) {
        if (row.control) {
            GTE_WriteCR(row.index, 0x1234F00D);
            EXPECT_EQ(GTE_ReadCR(row.index), row.read) << "control register " << row.index;
            GTE_WriteCR(row.index, 0xABCD7FFF);
            EXPECT_EQ(GTE_ReadCR(row.index), row.read == 0x1234F00D ? 0xABCD7FFF : 0x7FFF) << "control " << row.index;
        } else {
            GTE_WriteDR(row.index, 0x1234F00D);
            EXPECT_EQ(GTE_ReadDR(row.index), row.read) << "data register " << row.index;
        }
    }
}

// SXYP reads as SXY2. A write to SXYP pushes the FIFO: SXY1 moves to SXY0, SXY2 moves to SXY1, and
// the new value becomes SXY2. A direct write to SXY2 replaces it without shifting.
TEST_F(RegisterTest, ScreenXYFifo) {
    GTE_WriteDR(SXY0, 0x00010001);
    GTE_WriteDR(SXY1, 0x00020002);
    GTE_WriteDR(SXY2, 0x00030003);
    EXPECT_EQ(GTE_ReadDR(SXYP), 0x00030003u);

    GTE_WriteDR(SXYP, 0x00040004);
    EXPECT_EQ(GTE_ReadDR(SXY0), 0x00020002u);
    EXPECT_EQ(GTE_ReadDR(SXY1), 0x00030003u);
    EXPECT_EQ(GTE_ReadDR(SXY2), 0x00040004u);
    EXPECT_EQ(GTE_ReadDR(SXYP), 0x00040004u);

    GTE_WriteDR(SXY2, 0x00050005);
    EXPECT_EQ(GTE_ReadDR(SXYP), 0x00050005u);
    EXPECT_EQ(GTE_ReadDR(SXY1), 0x00030003u);
}

// IRGB holds 5-bit fields in bits 0, 5 and 10, each shifted left by 7 into IR1..IR3, so a field of
// 1 becomes 0x80. On read, 0x1000 >> 7 = 32 clamps to 31 and 0xFFF >> 7 = 31, giving (31 << 10) |
// (31 << 5) = 0x7FE0.
TEST_F(RegisterTest, IrgbSetsIrAndBothColourRegistersReadIrPacked) {
    GTE_WriteDR(IRGB, 0xFFFF8421);  // 1, 1, 1 and bits above 15 that do nothing
    EXPECT_EQ(GTE_ReadDR(IR1), 0x80u);
    EXPECT_EQ(GTE_ReadDR(IR2), 0x80u);
    EXPECT_EQ(GTE_ReadDR(IR3), 0x80u);
    EXPECT_EQ(GTE_ReadDR(IRGB), 0x0421u);
    EXPECT_EQ(GTE_ReadDR(ORGB), 0x0421u);

    // Each IR >> 7 clamped to 0..31: negative gives 0, 0x1000 gives 31.
    GTE_WriteDR(IR1, -5);
    GTE_WriteDR(IR2, 0x1000);
    GTE_WriteDR(IR3, 0x0FFF);
    EXPECT_EQ(GTE_ReadDR(IRGB), 0x7FE0u);
    EXPECT_EQ(GTE_ReadDR(ORGB), 0x7FE0u);

    GTE_WriteDR(ORGB, 0);  // read-only
    EXPECT_EQ(GTE_ReadDR(IR2), 0x1000u);
}

// LZCR counts the leading bits equal to LZCS's sign bit. So 0 and all ones both give 32, 1 gives
// 31, and 0x00FFFFFF and 0xFF000000 both give 8. The final read checks that LZCR still shows the
// count from the last row, 0xFFFF0000.
TEST_F(RegisterTest, LeadingBitCount) {
    const struct {
        uint32_t lzcs, lzcr;
    } rows[] = {{0, 32},         {0xFFFFFFFF, 32}, {1, 31},         {0x80000000, 1},
                {0x7FFFFFFF, 1}, {0x00FFFFFF, 8},  {0xFF000000, 8}, {0xFFFF0000, 16}};
    for (const auto& row : rows) {
        GTE_WriteDR(LZCS, row.lzcs);
        EXPECT_EQ(GTE_ReadDR(LZCS), row.lzcs);
        EXPECT_EQ(GTE_ReadDR(LZCR), row.lzcr) << std::hex << row.lzcs;
    }
    GTE_WriteDR(LZCR, 5);  // read-only
    EXPECT_EQ(GTE_ReadDR(LZCR), 16u);
}

// Only bits 12..30 are stored, and bit 31 is recomputed from them. The model's state_.flag must
// hold the same word a read returns.
TEST_F(RegisterTest, FlagKeepsBits12To30AndSummarisesErrors) {
    const struct {
        uint32_t written, read;
    } rows[] = {
        {0xFFFFFFFF, 0xFFFFF000}, {0x00000FFF, 0},          {0x00400000, 0x00400000},  // IR3 is no error
        {0x00381000, 0x00381000},                                                      // colours, IR0
        {0x00020000, 0x80020000}, {0x40000000, 0xC0000000}, {0x00002000, 0x80002000},
    };
    for (const auto& row : rows) {
        GTE_WriteCR(FLAG, row.written);
        EXPECT_EQ(GTE_ReadCR(FLAG), row.read) << std::hex << row.written;
        EXPECT_EQ(state_.flag, row.read);
    }
}

// A stale FLAG left by a write must not survive a command that raises no flag of its own.
TEST_F(RegisterTest, EveryCommandStartsWithAClearFlag) {
    GTE_WriteCR(FLAG, 0x7FFFF000);
    GTE_WriteDR(IR1, 2);
    GTE_Instruction(command(SQR, false, false));
    EXPECT_EQ(GTE_ReadCR(FLAG), 0u);
    EXPECT_EQ(GTE_ReadDR(MAC1), 4u);
}

// Every register gets a distinct pattern so any write by an undefined command shows up. The whole
// state, precise FIFO included, is compared byte by byte.
TEST_F(RegisterTest, UndefinedCommandsChangeNothing) {
    for (unsigned r = 0; r < 32; ++r) {
        state_.data[r] = 0x01010101u * (r + 1);
        state_.control[r] = 0x02020202u * (r + 1);
    }
    // The state's flag field is kept equal to control register FLAG, so the two are made to agree
    // before the snapshot.
    state_.flag = state_.control[FLAG];
    const GTE_State before = state_;
    const unsigned defined[] = {RTPS, NCLIP, OP,  DPCS, INTPL, MVMVA, NCDS,  CDP,  NCDT, NCCS, CC,
                                NCS,  NCT,   SQR, DCPL, DPCT,  AVSZ3, AVSZ4, RTPT, GPF,  GPL,  NCCT};
    for (unsigned op = 0; op < 64; ++op) {
        if (std::find(std::begin(defined), std::end(defined), op) != std::end(defined)) {
            continue;
        }
        GTE_Instruction(command(op, true, true));
        EXPECT_EQ(0, std::memcmp(&state_, &before, sizeof before)) << "command " << op;
    }
}

// With H 300 and no offsets, V0 at depth 600 scales by 0.5 to (5, 10). V1 at depth 400 scales by
// 0.75 to (5.25, -2.25), and its integer Y becomes -3 (0xFFFD). V2 at depth 100 scales by 3 to
// (-3000, 3000), which clamps to -1024 and 1023.
TEST_F(RegisterTest, RtptReportsEachVertexBeforeRounding) {
    const uint32_t setup[][2] = {{VXY0, 0x0014000A}, {VZ0, 600},         {VXY1, 0xFFFD0007},
                                 {VZ1, 400},         {VXY2, 0x03E8FC18}, {VZ2, 100}};
    for (const auto& [r, value] : setup) {
        GTE_WriteDR(r, value);
    }
    GTE_WriteCR(RT11RT12, 0x1000);
    GTE_WriteCR(RT22RT23, 0x1000);
    GTE_WriteCR(RT33, 0x1000);
    GTE_WriteCR(H, 300);

    GTE_Instruction(command(RTPT, true, false));

    ASSERT_EQ(hooks.pushed.size(), 3u);
    const PushedVertex expected[] = {{5.0f, 10.0f, 600.0f, 0x000A0005},
                                     {5.25f, -2.25f, 400.0f, 0xFFFD0005},
                                     {-1024.0f, 1023.0f, 100.0f, 0x03FFFC00}};  // saturated at the limits
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(hooks.pushed[i].x, expected[i].x) << i;
        EXPECT_EQ(hooks.pushed[i].y, expected[i].y) << i;
        EXPECT_EQ(hooks.pushed[i].z, expected[i].z) << i;
        EXPECT_EQ(hooks.pushed[i].sxy, expected[i].sxy) << i;
    }
}

TEST_F(RegisterTest, RtpsReportsFractionalDepth) {
    GTE_WriteCR(RT11RT12, 0x1000);
    GTE_WriteCR(RT22RT23, 0x1000);
    GTE_WriteCR(RT33, 0x1800);  // 1.5 * 0x101 = 385.5
    GTE_WriteDR(VZ0, 0x101);
    GTE_WriteCR(H, 100);

    GTE_Instruction(command(RTPS, true, false));

    ASSERT_EQ(hooks.pushed.size(), 1u);
    EXPECT_EQ(hooks.pushed[0].z, 385.5f);
    EXPECT_EQ(GTE_ReadDR(SZ3), 385u);
}

// Every defined command except RTPS and RTPT runs from a zeroed state, and none of them may push a
// vertex.
TEST_F(RegisterTest, OnlyPerspectiveTransformsReportVertices) {
    for (unsigned op : {NCLIP, OP,  DPCS, INTPL, MVMVA, NCDS,  CDP,   NCDT, NCCS, CC,
                        NCS,   NCT, SQR,  DCPL,  DPCT,  AVSZ3, AVSZ4, GPF,  GPL,  NCCT}) {
        GTE_Instruction(command(op, true, false));
    }
    EXPECT_TRUE(hooks.pushed.empty());
}

// SXY0 stays zero, and SXY1 (10, 0) with SXY2 (0, 10) gives an integer result of 100. When the
// host's value is valid it wins, and -2.6 comes out as -3.
TEST_F(RegisterTest, NclipTakesTheHostsPreciseValueWhenItHasOne) {
    GTE_WriteDR(SXY1, 0x0000000A);
    GTE_WriteDR(SXY2, 0x000A0000);  // integer cross product 100
    hooks.preciseNclipValid = true;
    hooks.preciseNclip = -2.6f;
    GTE_Instruction(command(NCLIP, false, false));
    EXPECT_EQ(GTE_ReadDR(MAC0), uint32_t(-3));

    hooks.preciseNclipValid = false;
    GTE_Instruction(command(NCLIP, false, false));
    EXPECT_EQ(GTE_ReadDR(MAC0), 100u);
}

}  // namespace
}  // namespace gte_test
