// Every command against registers and FLAG worked out by hand from the
// console's formulas. Each case writes its inputs into a zeroed state, runs
// one command and compares all 64 registers: those a case lists must read as
// listed, every other register must read as it did before the command.

#include <array>
#include <initializer_list>
#include <ostream>
#include <string>
#include <vector>

#include "gte_fixture.h"

namespace gte_test {
namespace {

// One register write or expected read. control picks the control bank over the data bank, index is
// the register number within that bank, and value is the whole 32-bit word.
struct Reg {
    bool control;
    unsigned index;
    uint32_t value;
};
// D and C build data and control entries. The value keeps only its low 32 bits, so a negative such
// as -0x1000 becomes its two's-complement word 0xFFFFF000, the same word a sign-extended halfword
// register reads as.
Reg D(unsigned index, int64_t value) { return {false, index, uint32_t(value)}; }
Reg C(unsigned index, int64_t value) { return {true, index, uint32_t(value)}; }

using Regs = std::vector<Reg>;

// Concatenates register lists in order. When a register appears twice, the later entry wins: in
// setup it is written later, and in expect it is assigned later.
Regs join(std::initializer_list<Regs> parts) {
    Regs all;
    for (const Regs& part : parts) {
        all.insert(all.end(), part.begin(), part.end());
    }
    return all;
}

// One parameterised case. The setup registers are written in list order before the command runs.
struct Case {
    std::string name;
    uint32_t command;
    Regs setup;
    Regs expect;  // the registers the command changes, as they read afterwards
    // The whole FLAG word expected after the command, compared exactly. It replaces whatever FLAG
    // read before the command, so a case that raises no flag must give 0 here.
    uint32_t flag;
};

// Test listings and failure messages show the case by its name, not its bytes.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

// RT = identity (1.0 is 0x1000).
const Regs identityRotation = {C(RT11RT12, 0x1000), C(RT13RT21, 0), C(RT22RT23, 0x1000), C(RT31RT32, 0),
                               C(RT33, 0x1000)};

// Light matrix rows (0, 0, 1), (1, 0, 0), (0, 0, -1); colour matrix rows
// (1, 0.5, 0), (0, 1, 1), (0.5, 0.5, 0.5); background (0x100, 0x80, 0x40);
// far colour (0xFF0, 0, 0x400); colour 0x80 0x40 0x20 with code 0x30; IR0 0.5.
const Regs lighting = {
    C(L11L12, 0),          C(L13L21, 0x10001000), C(L22L23, 0),          C(L31L32, 0),          C(L33, -0x1000),
    C(LR1LR2, 0x08001000), C(LR3LG1, 0),          C(LG2LG3, 0x10001000), C(LB1LB2, 0x08000800), C(LB3, 0x800),
    C(RBK, 0x100),         C(GBK, 0x80),          C(BBK, 0x40),          C(RFC, 0xFF0),         C(GFC, 0),
    C(BFC, 0x400),         D(RGBC, 0x30204080),   D(IR0, 0x800),         D(RGB0, 0x11111111),   D(RGB1, 0x22222222),
    D(RGB2, 0x33333333),
};
// Normals (0x400, 0, 0xC00), (0, 0, 0x1000), (0x1000, 0, 0).
const Regs normals = {D(VXY0, 0x00000400), D(VZ0, 0xC00), D(VXY1, 0), D(VZ1, 0x1000), D(VXY2, 0x1000), D(VZ2, 0)};
// IR as the light direction of the first normal leaves it.
const Regs firstNormalLight = {D(IR1, 0xC00), D(IR2, 0x400), D(IR3, 0)};

// Expectation for commands that leave the same three values in MAC1..MAC3 and IR1..IR3, which
// holds when no IR saturates or clamps. Cases whose IR differs from MAC list the six registers by
// hand.
Regs macIr(int64_t a, int64_t b, int64_t c) {
    return {D(MAC1, a), D(MAC2, b), D(MAC3, c), D(IR1, a), D(IR2, b), D(IR3, c)};
}

// RTPS trace: with identity RT, MAC is TR plus V0, (10+100, 20-50, 1000+0) = (110, -30, 1000). SZ3
// is 1000 and H/SZ3 is 0.5, so SX = 160+55 = 215 (0xD7) and SY = 120-15 = 105 (0x69), packed with
// Y high as 0x006900D7. AVSZ3: 0x555 * (100+200+300) = 819000 in MAC0, and 819000 >> 12 = 199 in
// OTZ. AVSZ4: 0x7FFF * 4 * 0xFFFF does not fit in 32 bits, so MAC0 keeps the low word 0xFFFA0004
// and OTZ saturates at 0xFFFF.
std::vector<Case> cases() {
    // OP trace with diagonal RT (1.0, 2.0, 0.5) and IR (0x100, 0x200, -0x300): MAC1 = -0x300*2 -
    // 0x200*0.5 = -0x700, MAC2 = 0x100*0.5 + 0x300 = 0x380, and MAC3 = 0x200 - 0x100*2 = 0. With
    // lm the negative IR1 clamps to 0. SQR: 0x100 squared is 0x10000, which IR2 saturates to
    // 0x7FFF. MVMVA with V2: x 0xFF9C is -100, so MAC = TR + V2 = (-100, 0x10000, -40000). Matrix
    // 3 with red 0x10 and V0 (1, 2, 3) gives -256 + 512 + 768 = 1024, then 2*6 = 12 and 3*6 = 18.
    return {
        // ---- perspective transforms
        {"RtpsProjectsAndDepthCues", command(RTPS, true, false),
         join({identityRotation,
               {C(TRX, 10), C(TRY, 20), C(TRZ, 1000), D(VXY0, 0xFFCE0064), D(VZ0, 0), C(H, 500), C(OFX, 160 << 16),
                C(OFY, 120 << 16), C(DQA, 0x100), C(DQB, 0x100000)}}),
         join({macIr(110, -30, 1000), {D(SZ3, 1000), D(SXY2, 0x006900D7), D(MAC0, 0x900000), D(IR0, 0x900)}}), 0},
        {"RtpsDivisionOverflowWhenSz3BelowHalfOfH", command(RTPS, true, false),
         join({identityRotation,
               {C(TRZ, 100), C(H, 250), C(OFX, 160 << 16), C(OFY, 120 << 16), C(DQA, 0x100), C(DQB, 0x100000)}}),
         join({macIr(0, 0, 100), {D(SZ3, 100), D(SXY2, 0x007800A0), D(MAC0, 0x20FFF00), D(IR0, 0x1000)}}), 0x80021000},
        {"RtpsDivisionOverflowWhenSz3IsHalfOfH", command(RTPS, true, false),
         join({identityRotation,
               {C(TRZ, 100), C(H, 200), C(OFX, 160 << 16), C(OFY, 120 << 16), C(DQA, 0x100), C(DQB, 0x100000)}}),
         join({macIr(0, 0, 100), {D(SZ3, 100), D(SXY2, 0x007800A0), D(MAC0, 0x20FFF00), D(IR0, 0x1000)}}), 0x80021000},
        {"RtpsDivisionJustBelowOverflow", command(RTPS, true, false),
         join({identityRotation, {C(TRZ, 100), D(VXY0, 0xFFF00010), C(H, 199), C(DQB, 0x800000)}}),
         join({macIr(16, -16, 100), {D(SZ3, 100), D(SXY2, 0xFFE0001F), D(MAC0, 0x800000), D(IR0, 0x800)}}), 0},
        // 58243 / 29122 comes out of the reciprocal step as 0x20000 and is
        // clamped to 0x1FFFF without an overflow; H above 0x7FFF divides
        // unsigned although it reads sign-extended.
        {"RtpsQuotientClampedTo1FFFF", command(RTPS, true, false),
         join({identityRotation, {C(TRZ, 29122), D(VXY0, 0x100), C(H, 58243)}}),
         join({macIr(0x100, 0, 29122), {D(SZ3, 29122), D(SXY2, 0x000001FF)}}), 0},
        // Without sf, IR3 saturates from MAC3 but its flag looks at MAC3 >> 12.
        {"RtpsWithoutSfFlagsIr3FromDepth",
         command(RTPS, false, false),
         join({identityRotation, {D(VXY0, 1), D(VZ0, 0x7FFF)}}),
         {D(MAC1, 0x1000), D(MAC2, 0), D(MAC3, 0x7FFF000), D(IR1, 0x1000), D(IR2, 0), D(IR3, 0x7FFF), D(SZ3, 0x7FFF)},
         0},
        {"RtpsBehindTheEyeSaturatesSz3", command(RTPS, true, false), join({identityRotation, {D(VZ0, -5), C(H, 500)}}),
         join({macIr(0, 0, -5)}), 0x80060000},
        {"RtptProjectsThreeVerticesAndSaturatesScreenXY", command(RTPT, true, false),
         join({identityRotation,
               {C(H, 300), D(VXY0, 0x0014000A), D(VZ0, 600), D(VXY1, 0xFFFD0007), D(VZ1, 400), D(VXY2, 0x03E8FC18),
                D(VZ2, 100), D(SZ3, 0x1234)}}),
         join({macIr(-1000, 1000, 100),
               {D(SZ0, 0x1234), D(SZ1, 600), D(SZ2, 400), D(SZ3, 100), D(SXY0, 0x000A0005), D(SXY1, 0xFFFD0005),
                D(SXY2, 0x03FFFC00)}}),
         0x80026000},

        // ---- screen-space and depth helpers
        {"NclipClockwise",
         command(NCLIP, false, false),
         {D(SXY0, 0xFFFBFFFB), D(SXY1, 0xFFFB0005), D(SXY2, 0x0005FFFB)},
         {D(MAC0, 100)},
         0},
        {"NclipCounterClockwise",
         command(NCLIP, false, false),
         {D(SXY0, 0xFFFBFFFB), D(SXY1, 0x0005FFFB), D(SXY2, 0xFFFB0005)},
         {D(MAC0, -100)},
         0},
        {"Avsz3",
         command(AVSZ3, false, false),
         {D(SZ1, 100), D(SZ2, 200), D(SZ3, 300), C(ZSF3, 0x555)},
         {D(MAC0, 819000), D(OTZ, 199)},
         0},
        {"Avsz4OverflowsMac0AndOtz",
         command(AVSZ4, false, false),
         {D(SZ0, 0xFFFF), D(SZ1, 0xFFFF), D(SZ2, 0xFFFF), D(SZ3, 0xFFFF), C(ZSF4, 0x7FFF)},
         {D(MAC0, 0xFFFA0004), D(OTZ, 0xFFFF)},
         0x80050000},
        {"Avsz4NegativeOverflow",
         command(AVSZ4, false, false),
         {D(SZ0, 0xFFFF), D(SZ1, 0xFFFF), D(SZ2, 0xFFFF), D(SZ3, 0xFFFF), C(ZSF4, 0x8000)},
         {D(MAC0, 0x00020000), D(OTZ, 0)},
         0x80048000},

        // ---- vector arithmetic
        {"OuterProduct",
         command(OP, true, false),
         {C(RT11RT12, 0x1000), C(RT22RT23, 0x2000), C(RT33, 0x800), D(IR1, 0x100), D(IR2, 0x200), D(IR3, -0x300)},
         macIr(-0x700, 0x380, 0),
         0},
        {"OuterProductLmClampsNegativeIr",
         command(OP, true, true),
         {C(RT11RT12, 0x1000), C(RT22RT23, 0x2000), C(RT33, 0x800), D(IR1, 0x100), D(IR2, 0x200), D(IR3, -0x300)},
         {D(MAC1, -0x700), D(MAC2, 0x380), D(MAC3, 0), D(IR1, 0), D(IR2, 0x380), D(IR3, 0)},
         0x81000000},
        {"SquareSaturatesIr",
         command(SQR, false, false),
         {D(IR1, -3), D(IR2, 0x100), D(IR3, 0x7FFF)},
         {D(MAC1, 9), D(MAC2, 0x10000), D(MAC3, 0x3FFF0001), D(IR1, 9), D(IR2, 0x7FFF), D(IR3, 0x7FFF)},
         0x80C00000},
        {"MvmvaRotationV2TranslationNegativeAndSaturatedIr",
         command(MVMVA, true, false, 0, 2, 0),
         join({identityRotation, {C(TRY, 0x10000), C(TRZ, -40000), D(VXY2, 0x0000FF9C)}}),
         {D(MAC1, -100), D(MAC2, 0x10000), D(MAC3, -40000), D(IR1, -100), D(IR2, 0x7FFF), D(IR3, -0x8000)},
         0x80C00000},
        {"MvmvaRotationV2TranslationWithLm",
         command(MVMVA, true, true, 0, 2, 0),
         join({identityRotation, {C(TRY, 0x10000), C(TRZ, -40000), D(VXY2, 0x0000FF9C)}}),
         {D(MAC1, -100), D(MAC2, 0x10000), D(MAC3, -40000), D(IR1, 0), D(IR2, 0x7FFF), D(IR3, 0)},
         0x81C00000},
        // FC plus the first column only raise flags; the result is the
        // second and third columns alone (2*2+3*3, 5*2+6*3, 8*2+9*3).
        {"MvmvaFarColorTranslationKeepsOnlyTheLastTwoColumns",
         command(MVMVA, false, false, 1, 1, 2),
         {C(L11L12, 0x00020001), C(L13L21, 0x00040003), C(L22L23, 0x00060005), C(L31L32, 0x00080007), C(L33, 9),
          C(RFC, 10), C(GFC, 20), C(BFC, 30), D(VXY1, 0x00020001), D(VZ1, 3)},
         macIr(13, 28, 43),
         0x81C00000},
        // Matrix 3 reads (-R*16, R*16, IR0), (RT13 x3), (RT22 x3).
        {"MvmvaUnusableMatrixV0NoTranslation",
         command(MVMVA, false, false, 3, 0, 3),
         {D(RGBC, 0x10), D(IR0, 0x100), C(RT13RT21, 2), C(RT22RT23, 3), D(VXY0, 0x00020001), D(VZ0, 3)},
         macIr(1024, 12, 18),
         0},
        {"MvmvaColorMatrixIrBackground",
         command(MVMVA, true, true, 2, 3, 1),
         {C(LR1LR2, 0x800), C(LG2LG3, 0x1000), C(LB3, -0x1000), C(RBK, 1), C(GBK, 2), C(BBK, 3), D(IR1, 0x100),
          D(IR2, 0x200), D(IR3, 0x300)},
         {D(MAC1, 129), D(MAC2, 514), D(MAC3, -765), D(IR1, 129), D(IR2, 514), D(IR3, 0)},
         0x00400000},
        {"MvmvaAccumulatorOverflowsBothWays",
         command(MVMVA, true, false, 0, 0, 0),
         {C(RT11RT12, 0x7FFF), C(RT13RT21, 0x80010000), C(RT31RT32, 0x7FFF), C(TRX, 0x7FFFFFFF), C(TRY, 0x80000000),
          C(TRZ, 0x7FFFFFFF), D(VXY0, 0x7FFF)},
         {D(MAC1, 0x8003FFEF), D(MAC2, 0x7FFC000F), D(MAC3, 0x8003FFEF), D(IR1, -0x8000), D(IR2, 0x7FFF),
          D(IR3, -0x8000)},
         0xD5C00000},

        // ---- colour
        {"Ncs", command(NCS, true, true), join({lighting, normals}),
         join({macIr(0xF00, 0x480, 0x840), {D(RGB0, 0x22222222), D(RGB1, 0x33333333), D(RGB2, 0x308448F0)}}),
         0x00400000},
        {"NctSaturatesColors", command(NCT, true, true), join({lighting, normals}),
         join({macIr(0x900, 0x1080, 0x840), {D(RGB0, 0x308448F0), D(RGB1, 0x308408FF), D(RGB2, 0x3084FF90)}}),
         0x00700000},
        {"Nccs", command(NCCS, true, true), join({lighting, normals}),
         join({macIr(0x780, 0x120, 0x108), {D(RGB0, 0x22222222), D(RGB1, 0x33333333), D(RGB2, 0x30101278)}}),
         0x00400000},
        {"Ncct", command(NCCT, true, true), join({lighting, normals}),
         join({macIr(0x480, 0x420, 0x108), {D(RGB0, 0x30101278), D(RGB1, 0x30100288), D(RGB2, 0x30104248)}}),
         0x00400000},
        {"Ncds", command(NCDS, true, true), join({lighting, normals}),
         join({macIr(0xBB8, 0x90, 0x284), {D(RGB0, 0x22222222), D(RGB1, 0x33333333), D(RGB2, 0x302809BB)}}),
         0x00400000},
        {"Ncdt", command(NCDT, true, true), join({lighting, normals}),
         join({macIr(0xA38, 0x210, 0x284), {D(RGB0, 0x302809BB), D(RGB1, 0x302801C3), D(RGB2, 0x302821A3)}}),
         0x00400000},
        {"Cc", command(CC, true, true), join({lighting, firstNormalLight}),
         join({macIr(0x780, 0x120, 0x108), {D(RGB0, 0x22222222), D(RGB1, 0x33333333), D(RGB2, 0x30101278)}}), 0},
        {"Cdp", command(CDP, true, true), join({lighting, firstNormalLight}),
         join({macIr(0xBB8, 0x90, 0x284), {D(RGB0, 0x22222222), D(RGB1, 0x33333333), D(RGB2, 0x302809BB)}}), 0},
        {"Dpcs", command(DPCS, true, false), lighting,
         join({macIr(0xBF8, 0x200, 0x300), {D(RGB0, 0x22222222), D(RGB1, 0x33333333), D(RGB2, 0x303020BF)}}), 0},
        {"Dpct", command(DPCT, true, false),
         join({lighting, {D(RGBC, 0x30000000), D(RGB0, 0x80), D(RGB1, 0x4000), D(RGB2, 0x200000)}}),
         join({macIr(0x7F8, 0, 0x300), {D(RGB0, 0x302000BF), D(RGB1, 0x3020207F), D(RGB2, 0x3030007F)}}), 0},
        {"Dcpl", command(DCPL, true, false), join({lighting, {D(IR1, 0x1000), D(IR2, 0x800), D(IR3, 0x400)}}),
         join({macIr(0xBF8, 0x100, 0x240), {D(RGB0, 0x22222222), D(RGB1, 0x33333333), D(RGB2, 0x302410BF)}}), 0},
        {"IntplSaturatesBlue", command(INTPL, true, false),
         join(
             {lighting, {C(RFC, 0x1000), C(BFC, 0x1000), D(IR0, 0x400), D(IR1, 0x100), D(IR2, 0x200), D(IR3, 0x7FF0)}}),
         join({macIr(0x4C0, 0x180, 0x63F4), {D(RGB0, 0x22222222), D(RGB1, 0x33333333), D(RGB2, 0x30FF184C)}}),
         0x00080000},
        {"GpfSaturatesColorsBothWays", command(GPF, true, false),
         join({lighting, {D(IR1, 0x1000), D(IR2, -0x200), D(IR3, 0x7FFF)}}),
         join({macIr(0x800, -0x100, 0x3FFF), {D(RGB0, 0x22222222), D(RGB1, 0x33333333), D(RGB2, 0x30FF0080)}}),
         0x00180000},
        {"GplAddsToMac", command(GPL, true, false),
         join({lighting,
               {D(IR0, 0x1000), D(MAC1, 0x100), D(MAC2, 0x200), D(MAC3, -0x300), D(IR1, 0x10), D(IR2, 0x20),
                D(IR3, 0x30)}}),
         join({macIr(0x110, 0x220, -0x2D0), {D(RGB0, 0x22222222), D(RGB1, 0x33333333), D(RGB2, 0x30002211)}}),
         0x00080000},
    };
}

// Registers whose reads are views of others (SXYP, IRGB, ORGB) are covered
// by the register tests.
bool isView(unsigned dataRegister) { return dataRegister == SXYP || dataRegister == IRGB || dataRegister == ORGB; }

// Runs once per Case. GteTest gives each run a fresh zeroed state, bound, with empty hooks.
class CommandTest : public GteTest, public ::testing::WithParamInterface<Case> {};

// Builds the expected register file from the model's own reads after setup, then overlays the
// case's expect list and flag. A register the command changes but the case does not list fails,
// and so does a listed register the command leaves at another value.
TEST_P(CommandTest, ChangesExactlyTheListedRegisters) {
    const Case& c = GetParam();
    for (const Reg& r : c.setup) {
        // Setup goes through the coprocessor moves, so its values pass the same register rules a
        // program's writes would (sign extension, FIFO pushes, read-only registers) rather than
        // landing raw in the state.
        r.control ? GTE_WriteCR(r.index, r.value) : GTE_WriteDR(r.index, r.value);
    }
    // The snapshot is taken after setup and before the command. Unlisted registers must therefore
    // keep exactly what setup left, including values the write rules normalised.
    std::array<uint32_t, 32> data, control;
    for (unsigned r = 0; r < 32; ++r) {
        data[r] = GTE_ReadDR(r);
        control[r] = GTE_ReadCR(r);
    }
    // The overlay comes after the snapshot so listed values replace the pre-command reads. Colour
    // cases list RGB0 and RGB1 too, because writing RGB2 shifts the colour FIFO; in Ncs, RGB0 ends
    // as RGB1's setup value 0x22222222.
    for (const Reg& r : c.expect) {
        (r.control ? control : data)[r.index] = r.value;
    }
    // FLAG is always compared against the case's value, even when that value is 0, since every
    // command starts from a clear FLAG.
    control[FLAG] = c.flag;

    GTE_Instruction(c.command);

    for (unsigned r = 0; r < 32; ++r) {
        // SXYP, IRGB and ORGB are derived on read from other registers, so only the registers they
        // are built from are compared here.
        if (!isView(r)) {
            EXPECT_EQ(GTE_ReadDR(r), data[r]) << "data register " << r;
        }
        EXPECT_EQ(GTE_ReadCR(r), control[r]) << "control register " << r;
    }
}

// Each case name becomes the test name, so names must be unique and made only of letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(Gte, CommandTest, ::testing::ValuesIn(cases()),
                         [](const ::testing::TestParamInfo<Case>& info) { return info.param.name; });

}  // namespace
}  // namespace gte_test
