/*
 * Models the geometry coprocessor's register file and commands over one globally bound GTE_State,
 * behind the C entry points at the end. Register moves go through readData/writeData and
 * readControl/writeControl, which apply the console's extension, packing and read-only rules to
 * words stored as last written. GTE_Instruction builds a short-lived Command that reads operands
 * from the bound state, writes MAC, IR, the SXY, SZ and RGB FIFOs as it goes, and stores the FLAG
 * it collected only when a known command ends. The division's reciprocal table is shared by every
 * state, so GTE_Init must fill it before any projection. Save and load stream the whole state
 * after a magic and version, and a load replaces the bound state only once every check has passed.
 */
#include "kit/gte/gte.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>

#include "kit/common/StateReader.h"
#include "kit/common/StateWriter.h"
#include "kit/gte/commands.h"

namespace {

// Data registers.
constexpr unsigned kVXY0 = 0, kRGBC = 6, kOTZ = 7, kIR0 = 8, kSXY0 = 12, kSXY1 = 13, kSXY2 = 14, kSXYP = 15, kSZ0 = 16,
                   kSZ1 = 17, kSZ2 = 18, kSZ3 = 19, kRGB0 = 20, kRGB1 = 21, kRGB2 = 22, kMAC0 = 24, kIRGB = 28,
                   kORGB = 29, kLZCS = 30, kLZCR = 31;
// Control registers: the first word of each matrix and vector, then the scalars.
constexpr unsigned kRT = 0, kTR = 5, kLLM = 8, kBK = 13, kLCM = 16, kFC = 21, kOFX = 24, kOFY = 25, kH = 26, kDQA = 27,
                   kDQB = 28, kZSF3 = 29, kZSF4 = 30, kFLAG = 31;

using enum kit::gte::Command;

// FLAG bits, indexed by accumulator (0 for MAC0/IR0, 1-3 for the vector lanes).
constexpr uint32_t kMacPositive[4] = {1u << 16, 1u << 30, 1u << 29, 1u << 28};
// Each array is indexed by lane, so kMacNegative[2] is the MAC2 underflow bit and kIrSaturated[0]
// the IR0 bit.
constexpr uint32_t kMacNegative[4] = {1u << 15, 1u << 27, 1u << 26, 1u << 25};
constexpr uint32_t kIrSaturated[4] = {1u << 12, 1u << 24, 1u << 23, 1u << 22};
constexpr uint32_t kColorSaturated[3] = {1u << 21, 1u << 20, 1u << 19};
constexpr uint32_t kSzSaturated = 1u << 18;
constexpr uint32_t kDivideOverflow = 1u << 17;
constexpr uint32_t kSxSaturated = 1u << 14;
constexpr uint32_t kSySaturated = 1u << 13;
// Bit 31 summarises these; IR3, the colours and IR0 do not count.
constexpr uint32_t kErrorBits = 0x7F87E000u;
// withSummary sets this bit whenever any bit of kErrorBits is set.
constexpr uint32_t kErrorSummary = 1u << 31;

// The three vector accumulators are 44 bits wide; every addition is checked
// and wraps at that width.
constexpr int64_t kMacMax = (int64_t{1} << 43) - 1;
// accumulate checks against these bounds, then sign-extends the low 44 bits.
constexpr int64_t kMacMin = -(int64_t{1} << 43);

// All entry points act on this pointer; it is null until GTE_BindState and is cleared when its
// state is freed.
GTE_State* bound = nullptr;
// Filled by GTE_Init; divide indexes it with 0 to 256, hence 257 entries.
std::array<uint8_t, 257> reciprocals;

using Triple = std::array<int32_t, 3>;
using Wide = std::array<int64_t, 3>;
using Matrix = std::array<Triple, 3>;

// Sign-extending halves of a register word; 0xFFFF8000 gives low16 -0x8000 and high16 -1.
int32_t low16(uint32_t word) { return int16_t(word); }
int32_t high16(uint32_t word) { return int16_t(word >> 16); }

uint32_t withSummary(uint32_t flag) { return (flag & kErrorBits) ? flag | kErrorSummary : flag; }

// Count of leading bits equal to bit 31 (32 for 0 and for 0xFFFFFFFF).
uint32_t leadingBits(uint32_t value) { return std::countl_zero(int32_t(value) < 0 ? ~value : value); }

// IR1-IR3 as 5-bit colour components at bits 0, 5 and 10.
uint32_t packedIr(const GTE_State& s) {
    uint32_t packed = 0;
    for (unsigned lane = 0; lane < 3; ++lane) {
        // IR is divided by 128 and clamped to 0-31, so IR1 0x0F80 packs as 0x1F and any negative
        // IR as 0.
        const int32_t component = std::clamp(low16(s.data[kIR0 + 1 + lane]) >> 7, 0, 0x1F);
        packed |= uint32_t(component) << (5 * lane);
    }
    return packed;
}

// Shared by RTPS/RTPT and by writes to SXYP: the three-entry FIFO shifts toward SXY0 and SXYP
// mirrors the newest entry.
void pushScreenXY(GTE_State& s, uint32_t sxy) {
    s.data[kSXY0] = s.data[kSXY1];
    s.data[kSXY1] = s.data[kSXY2];
    s.data[kSXY2] = sxy;
    s.data[kSXYP] = sxy;
}

// One command on one state. FLAG collects in `flag_` and is stored when the
// command ends; shift_ is 12 with the sf bit, lm_ clamps IR at 0.
class Command {
public:
    // sf is instruction bit 19 and lm bit 10; flag_ starts at 0, so each command's FLAG reflects
    // only that command.
    Command(GTE_State& s, uint32_t instruction)
        : s_(s), instruction_(instruction), shift_((instruction >> 19) & 1 ? 12 : 0), lm_((instruction >> 10) & 1) {}

    void run() {
        switch (instruction_ & 0x3F) {
            case RTPS:
                project(0, true);
                break;
            case RTPT:
                project(0, false);
                project(1, false);
                project(2, true);
                break;
            case NCLIP:
                nclip();
                break;
            case OP:
                outerProduct();
                break;
            case DPCS:
                depthCueColor(s_.data[kRGBC]);
                break;
            case DPCT:
                for (unsigned i = 0; i < 3; ++i) {
                    depthCueColor(s_.data[kRGB0]);
                }
                break;
            case INTPL:
                interpolate();
                break;
            case MVMVA:
                mvmva();
                break;
            case NCDS:
                normalColorDepth(0);
                break;
            case NCDT:
                for (unsigned v = 0; v < 3; ++v) {
                    normalColorDepth(v);
                }
                break;
            case CDP:
                colorDepth();
                break;
            case NCCS:
                normalColorColor(0);
                break;
            case NCCT:
                for (unsigned v = 0; v < 3; ++v) {
                    normalColorColor(v);
                }
                break;
            case CC:
                colorColor();
                break;
            case NCS:
                normalColor(0);
                break;
            case NCT:
                for (unsigned v = 0; v < 3; ++v) {
                    normalColor(v);
                }
                break;
            case SQR:
                square();
                break;
            case DCPL:
                depthCueLight();
                break;
            case AVSZ3:
                averageZ(low16(s_.control[kZSF3]), kSZ1);
                break;
            case AVSZ4:
                averageZ(low16(s_.control[kZSF4]), kSZ0);
                break;
            case GPF:
                generalPurpose(false);
                break;
            case GPL:
                generalPurpose(true);
                break;
            // Undefined command numbers return before FLAG is stored, leaving FLAG and every
            // register unchanged.
            default:
                return;
        }
        // FLAG is written both to the struct field and to control register 31; consistent() in
        // loadState relies on the two agreeing.
        s_.flag = withSummary(flag_);
        s_.control[kFLAG] = s_.flag;
    }

private:
    // ---- operands

    Triple vector(unsigned n) const {
        // Vectors V0-V2 occupy two data registers each: X and Y in the even word, Z in the low
        // half of the odd one.
        const uint32_t xy = s_.data[kVXY0 + 2 * n];
        return {low16(xy), high16(xy), low16(s_.data[kVXY0 + 2 * n + 1])};
    }
    Triple irVector() const { return {ir(1), ir(2), ir(3)}; }
    int32_t ir(unsigned lane) const { return low16(s_.data[kIR0 + lane]); }
    int32_t mac(unsigned lane) const { return int32_t(s_.data[kMAC0 + lane]); }

    // Five control words hold nine 16-bit entries row by row, the last entry alone in the low half
    // of word 4.
    Matrix matrix(unsigned base) const {
        const uint32_t* c = &s_.control[base];
        return {{{low16(c[0]), high16(c[0]), low16(c[1])},
                 {high16(c[1]), low16(c[2]), high16(c[2])},
                 {low16(c[3]), high16(c[3]), low16(c[4])}}};
    }
    // Translation and far-colour vectors are full signed 32-bit words, one per lane.
    Wide translation(unsigned base) const {
        return {int32_t(s_.control[base]), int32_t(s_.control[base + 1]), int32_t(s_.control[base + 2])};
    }
    Triple color(uint32_t rgb) const {
        return {int32_t(rgb & 0xFF), int32_t((rgb >> 8) & 0xFF), int32_t((rgb >> 16) & 0xFF)};
    }

    // ---- checked arithmetic

    int64_t accumulate(unsigned lane, int64_t value) {
        if (value > kMacMax) {
            flag_ |= kMacPositive[lane];
        }
        if (value < kMacMin) {
            flag_ |= kMacNegative[lane];
        }
        // The shift pair keeps the low 44 bits and sign-extends them, so an overflowing sum wraps
        // as the hardware accumulator does after its flag is set.
        return (value << 20) >> 20;
    }
    // MAC0 is flagged at 32-bit bounds but returned unwrapped; callers truncate when storing it.
    int64_t accumulate0(int64_t value) {
        if (value > INT32_MAX) {
            flag_ |= kMacPositive[0];
        }
        if (value < INT32_MIN) {
            flag_ |= kMacNegative[0];
        }
        return value;
    }
    // Clamps to [low, high] and sets `bit` only when clamping happened, so in-range values leave
    // FLAG untouched.
    int32_t saturate(int64_t value, int32_t low, int32_t high, uint32_t bit) {
        if (value < low || value > high) {
            flag_ |= bit;
            return value < low ? low : high;
        }
        return int32_t(value);
    }
    int32_t saturateIr(unsigned lane, int32_t value, bool clampAtZero) {
        return saturate(value, clampAtZero ? 0 : -0x8000, 0x7FFF, kIrSaturated[lane]);
    }

    // MACn = sum >> shift, IRn = MACn saturated.
    void setMacIr(unsigned lane, int64_t sum) {
        // With sf set the sum drops its 12 fraction bits; with lm set a negative MAC yields IR 0
        // and the saturation flag.
        const int32_t value = int32_t(sum >> shift_);
        s_.data[kMAC0 + lane] = uint32_t(value);
        s_.data[kIR0 + lane] = uint32_t(saturateIr(lane, value, lm_));
    }

    int64_t rowTimes(unsigned lane, int64_t translation, const Triple& row, const Triple& v) {
        // Translation is shifted by 12 to line up with the 4.12 matrix products; each partial sum
        // is checked on its own, so a mid-sum overflow is flagged even if the final total fits.
        int64_t sum = accumulate(lane, (translation << 12) + int64_t(row[0]) * v[0]);
        sum = accumulate(lane, sum + int64_t(row[1]) * v[1]);
        return accumulate(lane, sum + int64_t(row[2]) * v[2]);
    }
    void transform(const Matrix& m, const Wide& t, const Triple& v) {
        for (unsigned i = 0; i < 3; ++i) {
            setMacIr(i + 1, rowTimes(i + 1, t[i], m[i], v));
        }
    }

    // ---- colour

    void pushColor() {
        // The top byte of RGBC (its code byte) passes through to the pushed colour unchanged.
        uint32_t rgb = s_.data[kRGBC] & 0xFF000000u;
        for (unsigned i = 0; i < 3; ++i) {
            // MAC >> 4 brings the 12-bit-scaled result back to 8 bits; e.g. MAC1 0x800 gives red
            // 0x80, and 0x1000 saturates to 0xFF with the red flag.
            rgb |= uint32_t(saturate(mac(i + 1) >> 4, 0, 0xFF, kColorSaturated[i])) << (8 * i);
        }
        s_.data[kRGB0] = s_.data[kRGB1];
        s_.data[kRGB1] = s_.data[kRGB2];
        s_.data[kRGB2] = rgb;
    }

    // The colour of RGBC times IR1-IR3, before the shift.
    Wide colorTimesIr() {
        const Triple c = color(s_.data[kRGBC]);
        Wide m;
        for (unsigned i = 0; i < 3; ++i) {
            // 8-bit colour times IR is shifted left 4 so that, after sf's shift of 12 and
            // pushColor's shift of 4, colour times IR/4096 remains.
            m[i] = accumulate(i + 1, (int64_t(c[i]) * ir(i + 1)) << 4);
        }
        return m;
    }

    // Moves the unshifted colour `m` toward the far colour by IR0. The step
    // toward FC saturates as if lm were clear, whatever the command says.
    void towardFarColor(const Wide& m) {
        const Wide fc = translation(kFC);
        const int64_t ir0 = ir(0);
        Triple step;
        for (unsigned i = 0; i < 3; ++i) {
            // Example with sf set: IR0 0 leaves m unchanged, while IR0 0x1000 makes the result
            // step*0x1000 + m, close to FC << 12, so the colour lands on FC.
            step[i] = saturateIr(i + 1, int32_t(accumulate(i + 1, (fc[i] << 12) - m[i]) >> shift_), false);
        }
        for (unsigned i = 0; i < 3; ++i) {
            setMacIr(i + 1, accumulate(i + 1, step[i] * ir0 + m[i]));
        }
    }

    // Light direction has no translation; colour lighting adds the background colour BK to LCM
    // times IR.
    void lightDirection(unsigned v) { transform(matrix(kLLM), Wide{}, vector(v)); }
    void lightColor() { transform(matrix(kLCM), translation(kBK), irVector()); }
    void scaleColor(const Wide& m) {
        for (unsigned i = 0; i < 3; ++i) {
            setMacIr(i + 1, m[i]);
        }
    }

    // ---- commands

    // RTPS for one vertex; the last one also depth-cues into MAC0 and IR0.
    void project(unsigned vertex, bool last) {
        // Rotation plus translation of one vector into MAC1-3 and IR1-3, then perspective division
        // by the new SZ3.
        const Matrix rt = matrix(kRT);
        const Wide tr = translation(kTR);
        const Triple v = vector(vertex);
        Wide sum;
        for (unsigned i = 0; i < 3; ++i) {
            sum[i] = rowTimes(i + 1, tr[i], rt[i], v);
        }
        setMacIr(1, sum[0]);
        setMacIr(2, sum[1]);

        // IR3 takes MAC3 but its saturation flag looks at the sum >> 12
        // whatever sf says, and SZ3 is the sum >> 12 too.
        const int32_t mac3 = int32_t(sum[2] >> shift_);
        const int64_t depth = sum[2] >> 12;
        s_.data[kMAC0 + 3] = uint32_t(mac3);
        s_.data[kIR0 + 3] = uint32_t(std::clamp(mac3, lm_ ? 0 : -0x8000, 0x7FFF));
        if (depth < -0x8000 || depth > 0x7FFF) {
            flag_ |= kIrSaturated[3];
        }
        const int32_t sz = saturate(depth, 0, 0xFFFF, kSzSaturated);
        // SZ is a four-entry FIFO; each vertex shifts it and lands in SZ3, which AVSZ3 and AVSZ4
        // then average.
        s_.data[kSZ0] = s_.data[kSZ1];
        s_.data[kSZ1] = s_.data[kSZ2];
        s_.data[kSZ2] = s_.data[kSZ3];
        s_.data[kSZ3] = uint32_t(sz);

        // n is H/SZ3 in 1.16 fixed point, so n*IR plus the 16.16 offsets yields screen coordinates
        // with 16 fraction bits.
        const int64_t n = divide(s_.control[kH] & 0xFFFF, uint32_t(sz));
        const Screen x = screen(accumulate0(n * ir(1) + int32_t(s_.control[kOFX])), kSxSaturated);
        const Screen y = screen(accumulate0(n * ir(2) + int32_t(s_.control[kOFY])), kSySaturated);
        const uint32_t sxy = (uint32_t(x.whole) & 0xFFFF) | (uint32_t(y.whole) << 16);
        pushScreenXY(s_, sxy);
        // The precise depth is reported unrounded only when SZ3 did not saturate; otherwise the
        // saturated integer is reported.
        const float z = sz == depth ? float(double(sum[2]) * (1.0 / 4096)) : float(sz);
        PGXP_pushSXYZ2f(x.precise, y.precise, z, sxy);

        if (last) {
            // The last vertex also depth-cues: MAC0 = n*DQA + DQB, and IR0 is clamped to 0-0x1000
            // so towardFarColor's blend stays between the colour and FC.
            const int64_t cue = accumulate0(n * low16(s_.control[kDQA]) + int32_t(s_.control[kDQB]));
            s_.data[kMAC0] = uint32_t(cue);
            s_.data[kIR0] = uint32_t(saturate(cue >> 12, 0, 0x1000, kIrSaturated[0]));
        }
    }

    // A screen coordinate as the integer stored in SXY and as the float reported to the host.
    struct Screen {
        int32_t whole;
        float precise;
    };
    Screen screen(int64_t value, uint32_t saturationBit) {
        // The integer part is value >> 16, limited to -1024..1023; a clamped coordinate is
        // reported at its limit.
        const int32_t whole = saturate(value >> 16, -0x400, 0x3FF, saturationBit);
        const bool saturated = whole != value >> 16;
        return {whole, saturated ? float(whole) : float(double(value) * (1.0 / 65536))};
    }

    // H / SZ3 as an unsigned 1.16 value through one Newton-Raphson step from
    // the table; a quotient of 2 or more overflows.
    uint32_t divide(uint32_t h, uint32_t sz) {
        // Also catches sz 0, as any h is at least 0: the result is then 0x1FFFF with the
        // divide-overflow flag.
        if (h >= sz * 2) {
            flag_ |= kDivideOverflow;
            return 0x1FFFF;
        }
        // Normalising puts bit 15 of d on, so d lies in 0x8000-0xFFFF and the table index (d -
        // 0x7FC0) >> 7 in 0-256.
        const int z = std::countl_zero(uint16_t(sz));
        const uint64_t n = uint64_t(h) << z;
        uint32_t d = sz << z;
        const uint32_t u = reciprocals[(d - 0x7FC0) >> 7] + 0x101u;
        // Example h 0x100, sz 0x100: z 7, n and d 0x8000, index 0, u 0x200; the two steps give d
        // 0x10000 then 0x20000, and (0x8000*0x20000 + 0x8000) >> 16 is 0x10000, i.e. 1.0.
        d = (0x2000080u - d * u) >> 8;
        d = (0x0000080u + d * u) >> 8;
        return uint32_t(std::min<uint64_t>(0x1FFFF, (n * d + 0x8000) >> 16));
    }

    void nclip() {
        int64_t value;
        if (PGXP_NCLIP_valid()) {
            const double precise = PGXP_NCLIP();
            // The precise value is clamped to plus or minus 2^40 so llround stays within int64;
            // NaN is taken as 0.
            value = std::isnan(precise) ? 0 : std::llround(std::clamp(precise, -0x1p40, 0x1p40));
        } else {
            const uint32_t a = s_.data[kSXY0], b = s_.data[kSXY1], c = s_.data[kSXY2];
            const int64_t ax = low16(a), ay = high16(a), bx = low16(b), by = high16(b), cx = low16(c), cy = high16(c);
            // Twice the signed area of SXY0-SXY2; e.g. (0,0), (10,0), (0,10) gives 100, and the
            // reverse winding order gives -100.
            value = ax * by + bx * cy + cx * ay - ax * cy - bx * ay - cx * by;
        }
        s_.data[kMAC0] = uint32_t(accumulate0(value));
    }

    // IR cross the diagonal of RT.
    void outerProduct() {
        // Only the diagonal RT11, RT22 and RT33 takes part, as the D1-D3 vector.
        const Matrix rt = matrix(kRT);
        const int64_t d1 = rt[0][0], d2 = rt[1][1], d3 = rt[2][2];
        const int64_t ir1 = ir(1), ir2 = ir(2), ir3 = ir(3);
        setMacIr(1, accumulate(1, ir3 * d2 - ir2 * d3));
        setMacIr(2, accumulate(2, ir1 * d3 - ir3 * d1));
        setMacIr(3, accumulate(3, ir2 * d1 - ir1 * d2));
    }

    // DPCS on RGBC, and each step of DPCT on RGB0.
    void depthCueColor(uint32_t rgb) {
        const Triple c = color(rgb);
        // Colour is shifted by 16 so that sf's shift of 12 and pushColor's shift of 4 restore it:
        // red 0x80 with IR0 0 gives MAC1 0x800 and red 0x80 again.
        towardFarColor({int64_t(c[0]) << 16, int64_t(c[1]) << 16, int64_t(c[2]) << 16});
        pushColor();
    }

    void interpolate() {
        // IR shifted by 12 undoes sf's shift, so IR0 0 leaves MAC equal to IR.
        towardFarColor({int64_t(ir(1)) << 12, int64_t(ir(2)) << 12, int64_t(ir(3)) << 12});
        pushColor();
    }

    void mvmva() {
        const unsigned matrixSelect = (instruction_ >> 17) & 3;
        const unsigned vectorSelect = (instruction_ >> 15) & 3;
        const unsigned translationSelect = (instruction_ >> 13) & 3;
        // The matrix field picks RT, LLM or LCM by index 0-2; index 3 builds the mix below.
        const Matrix m = matrixSelect == 3 ? unusableMatrix() : matrix(std::array{kRT, kLLM, kLCM}[matrixSelect]);
        const Triple v = vectorSelect == 3 ? irVector() : vector(vectorSelect);
        if (translationSelect == 2) {
            farColorTranslation(m, v);
            return;
        }
        // Translation 0 is TR, 1 BK, 3 none; 2 (FC) takes the separate path above.
        transform(m, translationSelect == 3 ? Wide{} : translation(translationSelect == 0 ? kTR : kBK), v);
    }

    // Matrix number 3 reads an internal mix: -R*16, R*16 and IR0 in the first
    // row, RT13 across the second, RT22 across the third.
    Matrix unusableMatrix() const {
        const int32_t r = int32_t(s_.data[kRGBC] & 0xFF) << 4;
        const int32_t rt13 = low16(s_.control[kRT + 1]), rt22 = low16(s_.control[kRT + 2]);
        return {{{-r, r, ir(0)}, {rt13, rt13, rt13}, {rt22, rt22, rt22}}};
    }

    // With FC as the translation the console computes FC plus the first
    // column only for its flags (IR saturating as if lm were clear) and
    // returns the sum of the other two columns alone.
    void farColorTranslation(const Matrix& m, const Triple& v) {
        const Wide fc = translation(kFC);
        for (unsigned i = 0; i < 3; ++i) {
            const unsigned lane = i + 1;
            const int64_t discarded = accumulate(lane, (fc[i] << 12) + int64_t(m[i][0]) * v[0]);
            saturateIr(lane, int32_t(discarded >> shift_), false);
            const int64_t sum = accumulate(lane, accumulate(lane, int64_t(m[i][1]) * v[1]) + int64_t(m[i][2]) * v[2]);
            setMacIr(lane, sum);
        }
    }

    // NCDS/NCDT per vertex: light direction, light colour, multiply by RGBC, depth-cue toward FC,
    // push. NCCS, NCS and CDP reuse the same steps with some left out.
    void normalColorDepth(unsigned v) {
        lightDirection(v);
        lightColor();
        towardFarColor(colorTimesIr());
        pushColor();
    }

    void colorDepth() {
        lightColor();
        towardFarColor(colorTimesIr());
        pushColor();
    }

    void normalColorColor(unsigned v) {
        lightDirection(v);
        colorColor();
    }

    void colorColor() {
        lightColor();
        scaleColor(colorTimesIr());
        pushColor();
    }

    void normalColor(unsigned v) {
        lightDirection(v);
        lightColor();
        pushColor();
    }

    void square() {
        for (unsigned lane = 1; lane <= 3; ++lane) {
            // IR squared is never negative, so lm changes nothing here.
            setMacIr(lane, accumulate(lane, int64_t(ir(lane)) * ir(lane)));
        }
    }

    void depthCueLight() {
        towardFarColor(colorTimesIr());
        pushColor();
    }

    // AVSZ3 (SZ1-SZ3) and AVSZ4 (SZ0-SZ3).
    void averageZ(int32_t scale, unsigned first) {
        int64_t total = 0;
        for (unsigned r = first; r <= kSZ3; ++r) {
            // Only the low 16 bits of each SZ count, matching how reads zero-extend them.
            total += s_.data[r] & 0xFFFF;
        }
        // Example: SZ1-SZ3 each 100 and ZSF3 0x555 give 300*1365 = 409500, and OTZ 409500 >> 12 =
        // 99.
        const int64_t value = accumulate0(scale * total);
        s_.data[kMAC0] = uint32_t(value);
        s_.data[kOTZ] = uint32_t(saturate(value >> 12, 0, 0xFFFF, kSzSaturated));
    }

    // GPF (IR0 * IR) and GPL (MAC + IR0 * IR).
    void generalPurpose(bool addMac) {
        const int64_t ir0 = ir(0);
        for (unsigned lane = 1; lane <= 3; ++lane) {
            // GPL shifts the old MAC up by sf's shift so setMacIr's shift gives back MAC plus
            // IR0*IR scaled.
            const int64_t base = addMac ? int64_t(mac(lane)) << shift_ : 0;
            setMacIr(lane, accumulate(lane, base + ir0 * ir(lane)));
        }
        pushColor();
    }

    // Bound state this command reads and writes; the Command lives only for one run().
    GTE_State& s_;
    const uint32_t instruction_;
    const int shift_;
    const bool lm_;
    uint32_t flag_ = 0;
};

// Registers 1, 3 and 5 (VZ0-VZ2) and 8-11 (IR0-IR3) read sign-extended; OTZ and SZ0-SZ3
// zero-extended.
uint32_t readData(const GTE_State& s, unsigned r) {
    switch (r) {
        case 1:
        case 3:
        case 5:
        case 8:
        case 9:
        case 10:
        case 11:
            return uint32_t(low16(s.data[r]));
        case kOTZ:
        case kSZ0:
        case kSZ1:
        case kSZ2:
        case kSZ3:
            return s.data[r] & 0xFFFF;
        case kSXYP:
            return s.data[kSXY2];
        case kIRGB:
        case kORGB:
            // IRGB and ORGB both read as IR1-IR3 packed, not as the word last written to IRGB.
            return packedIr(s);
        default:
            return s.data[r];
    }
}

void writeData(GTE_State& s, unsigned r, uint32_t value) {
    switch (r) {
        case kSXYP:
            pushScreenXY(s, value);
            break;
        case kIRGB:
            s.data[kIRGB] = value;
            for (unsigned lane = 0; lane < 3; ++lane) {
                // A write to IRGB sets IR1-IR3 to each 5-bit field times 128, e.g. 0x1F gives
                // 0xF80.
                s.data[kIR0 + 1 + lane] = ((value >> (5 * lane)) & 0x1F) << 7;
            }
            break;
        case kORGB:
        // ORGB and LZCR ignore writes; LZCR changes only through LZCS.
        case kLZCR:
            break;
        case kLZCS:
            s.data[kLZCS] = value;
            s.data[kLZCR] = leadingBits(value);
            break;
        default:
            s.data[r] = value;
    }
}

// Control 4, 12 and 20 hold the lone last entry of RT, LLM and LCM; they, H, DQA, ZSF3 and ZSF4
// read sign-extended. divide still treats H as unsigned.
uint32_t readControl(const GTE_State& s, unsigned r) {
    switch (r) {
        case 4:
        case 12:
        case 20:
        case kH:
        case kDQA:
        case kZSF3:
        case kZSF4:
            return uint32_t(low16(s.control[r]));
        default:
            return s.control[r];
    }
}

void writeControl(GTE_State& s, unsigned r, uint32_t value) {
    if (r == kFLAG) {
        // Only bits 12-30 are writable; bit 31 is recomputed from them and both FLAG copies are
        // updated.
        s.flag = withSummary(value & 0x7FFFF000u);
        s.control[kFLAG] = s.flag;
        return;
    }
    s.control[r] = value;
}

// Saved bytes: the magic, the version, then every word of GTE_State in
// order, little-endian, the floats as their bit patterns.
constexpr std::array<uint8_t, 4> kMagic = {'G', 'T', 'E', 'S'};
constexpr uint32_t kVersion = 1;

// One routine serves saving and loading, so field order can never differ between the two.
template <class Stream>
void transfer(Stream& stream, GTE_State& s) {
    for (uint32_t& word : s.data) {
        stream.field(word);
    }
    for (uint32_t& word : s.control) {
        stream.field(word);
    }
    stream.field(s.flag);
    for (GTE_PreciseVertex& vertex : s.precise) {
        for (float* value : {&vertex.x, &vertex.y, &vertex.z, &vertex.f}) {
            // Floats travel as bit patterns; on save the round trip leaves the value unchanged, on
            // load it stores the read bits.
            uint32_t bits = std::bit_cast<uint32_t>(*value);
            stream.field(bits);
            *value = std::bit_cast<float>(bits);
        }
        stream.field(vertex.w);
    }
}

int saveState(KitStateStream& stream, GTE_State& s) {
    kit::StateWriter writer(stream);
    std::array<uint8_t, 4> magic = kMagic;
    uint32_t version = kVersion;
    writer.field(magic);
    writer.field(version);
    transfer(writer, s);
    // ok() reports whether every write succeeded; the result is converted to the int the C
    // interface returns.
    return writer.ok();
}

// A loaded state must be one the model and its host can have left: FLAG is
// kept twice and the two copies agree, and every precise vertex is finite.
bool consistent(const GTE_State& s) {
    // Bytes that pass the version check could still leave the two FLAG copies disagreeing, which
    // no command or FLAG write can produce.
    if (s.flag != s.control[kFLAG]) {
        return false;
    }
    return std::all_of(std::begin(s.precise), std::end(s.precise), [](const GTE_PreciseVertex& v) {
        return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z) && std::isfinite(v.f);
    });
}

int loadState(KitStateStream& stream, GTE_State& s) {
    // The start position lets a refused load rewind the stream so the caller can read those bytes
    // some other way.
    const size_t start = stream.position;
    kit::StateReader reader(stream);
    std::array<uint8_t, 4> magic{};
    uint32_t version = 0;
    // Loading into a fresh copy keeps the bound state untouched unless every check passes.
    GTE_State loaded{};
    reader.field(magic);
    reader.field(version);
    const bool ours = reader.ok() && magic == kMagic && version == kVersion;
    if (ours) {
        transfer(reader, loaded);
    }
    if (!ours || !reader.ok() || !consistent(loaded)) {
        stream.position = start;
        return 0;
    }
    s = loaded;
    return 1;
}

}  // namespace

extern "C" {

void GTE_Init(void) {
    for (unsigned i = 0; i < reciprocals.size(); ++i) {
        // Entry i is about 2^17/(i + 0x100) rounded, less 0x101, so divide adds 0x101 back; i 0
        // gives 255, and i 256 would give -1 and is clamped to 0.
        reciprocals[i] = uint8_t(std::max(0, int((0x40000 / (i + 0x100) + 1) / 2) - 0x101));
    }
}

// Value-initialised, so every register, FLAG and precise vertex starts at 0.
GTE_State* GTE_NewState(void) { return new GTE_State{}; }

void GTE_FreeState(GTE_State* state) {
    // Unbinding first stops later calls from using freed memory through `bound`.
    if (state == bound) {
        bound = nullptr;
    }
    delete state;
}

// Binding does not take ownership; the caller still frees the state with GTE_FreeState.
void GTE_BindState(GTE_State* state) { bound = state; }

GTE_State* GTE_CurState(void) { return bound; }

int GTE_StateAction(KitStateStream* stream, int load, int data_only) {
    (void)data_only;
    // A missing stream or state reports failure rather than acting.
    if (!bound || !stream) {
        return 0;
    }
    return load ? loadState(*stream, *bound) : saveState(*stream, *bound);
}

// `which` is masked to 0-31, so every value names a register, and nothing bound reads as 0.
uint32_t GTE_ReadDR(unsigned int which) { return bound ? readData(*bound, which & 31) : 0; }

void GTE_WriteDR(unsigned int which, uint32_t value) {
    if (bound) {
        writeData(*bound, which & 31, value);
    }
}

uint32_t GTE_ReadCR(unsigned int which) { return bound ? readControl(*bound, which & 31) : 0; }

void GTE_WriteCR(unsigned int which, uint32_t value) {
    if (bound) {
        writeControl(*bound, which & 31, value);
    }
}

void GTE_Instruction(uint32_t instruction) {
    if (bound) {
        // A fresh Command per instruction keeps FLAG collection and the decoded sf/lm bits per
        // command.
        Command(*bound, instruction).run();
    }
}

}  // extern "C"
