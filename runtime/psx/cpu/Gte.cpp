/*
 * Gives each machine its own kit state and binds it before every kit call, so several machines
 * take turns on the one kit. Beside the kit's integer SXY registers runs a three-entry float FIFO:
 * projections push sub-pixel vertices into it through PGXP_pushSXYZ2f, and guest writes of SXY
 * words put whole-pixel positions back. projected joins a FIFO entry with the kit's word and the
 * executor's depth correction, which a TRZ write clears.
 */
#include "psx/cpu/Gte.h"

#include <algorithm>

#include "keplin/fatal.h"
#include "keplin/log.h"
#include "psx/core/Core.h"
#include "psx/debug/OtAttr.h"

namespace {

constinit const keplin::Channel kGte{"gte"};

// Data registers 12 (SXY0) to 15 (SXYP), control register 7 (TRZ), and the function-field values
// of RTPS and RTPT.
constexpr unsigned kSxy0 = 12;
constexpr unsigned kSxyp = 15;
constexpr unsigned kTrz = 7;
constexpr unsigned kRtps = 0x01;
constexpr unsigned kRtpt = 0x30;

bool isScreenXy(unsigned r) { return r >= kSxy0 && r <= kSxyp; }

// The 11-bit signed screen coordinates of an SXY word, as the console keeps them.
GTE_PreciseVertex integerVertex(unsigned value) {
    // Sign-extends bits 0-10 for x and bits 16-26 for y: the word 0x000107FF gives x -1, y 1.
    const auto x = static_cast<std::int32_t>(value << 21) >> 21;
    const auto y = static_cast<std::int32_t>(value << 5) >> 21;
    return {static_cast<float>(x), static_cast<float>(y), 0, 0, 0};
}

// Drops entry 0 and puts the new vertex at entry 2, the newest.
void push(GTE_PreciseVertex (&fifo)[3], const GTE_PreciseVertex& vertex) {
    fifo[0] = fifo[1];
    fifo[1] = fifo[2];
    fifo[2] = vertex;
}

}  // namespace

// The kit reports every vertex RTPS and RTPT project, on the state it works
// on, which the bridge bound before running the command.
extern "C" void PGXP_pushSXYZ2f(float x, float y, float z, uint32_t) {
    // With no state bound the vertex is dropped.
    if (GTE_State* state = GTE_CurState()) {
        push(state->precise, {x, y, z, 0, 0});
    }
}

// NCLIP always takes the console's integer cross product.
extern "C" bool PGXP_NCLIP_valid(void) { return false; }
extern "C" float PGXP_NCLIP(void) { return 0.0f; }

namespace psx::cpu {

Gte::Gte(Core& core) : core_(core) { GTE_Init(); }

// A destroyed state must never stay the kit's current one.
Gte::~Gte() { release(); }

void Gte::bind() { GTE_BindState(&state_); }

// Leaves another machine's binding in place.
void Gte::release() {
    if (GTE_CurState() == &state_) {
        GTE_BindState(nullptr);
    }
}

unsigned Gte::readData(unsigned r) {
    // The check takes r modulo 32, so 44 aborts just as 12 does.
    if (isScreenXy(r % 32)) {
        keplin::fatal(kGte, "data register {} read as a word; a projected vertex is read through Gte::projected", r);
    }
    bind();
    return GTE_ReadDR(r);
}

void Gte::writeData(unsigned r, unsigned value) {
    bind();
    GTE_WriteDR(r, value);
    // The float FIFO follows the kit write: an SXYP write pushes a new newest entry, while a write
    // of SXY0-SXY2 replaces only its own entry; either way the entry loses any sub-pixel position.
    r %= 32;
    if (r == kSxyp) {
        push(state_.precise, integerVertex(value));
    } else if (isScreenXy(r)) {
        state_.precise[r - kSxy0] = integerVertex(value);
    }
}

psx::gte::ProjectedVertex Gte::projected(unsigned n) {
    if (n > 2) {
        keplin::fatal(kGte, "projected vertex {} asked for; the screen FIFO holds entries 0-2", n);
    }
    // Depth is z scaled and offset, clamped at 0: z 100 under a correction of scale 0.5 and offset
    // 10 gives 100 × 0.5 − 10 = 40. An active correction also adds to f and replaces w.
    const GTE_PreciseVertex& entry = state_.precise[n];
    float scale = baseDepthScale_;
    float offset = baseDepthOffset_;
    float f = entry.f;
    std::uint32_t w = entry.w;
    if (correction_.active != 0) {
        scale *= correction_.depthScale;
        offset += correction_.depthOffset;
        f += correction_.fAddend;
        w = correction_.w;
    }
    bind();
    return {GTE_ReadDR(kSxy0 + n), entry.x, entry.y, std::max(0.0f, entry.z * scale - offset), f, w};
}

unsigned Gte::readControl(unsigned r) {
    bind();
    return GTE_ReadCR(r);
}

void Gte::writeControl(unsigned r, unsigned value) {
    bind();
    GTE_WriteCR(r, value);
    // A correction set before this call is dropped, so one meant for the new TRZ has to be set
    // after it.
    if (r % 32 == kTrz) {
        correction_ = {};
    }
}

void Gte::execute(unsigned command) {
    // The record and its sequence number exist only when a hook is set; both hooks see the same
    // record.
    if (before_ != nullptr || after_ != nullptr) {
        const InstructionRecord record{++sequence_, core_.pc(), command};
        if (before_ != nullptr) {
            before_(core_, record, user_);
        }
        // Binding after the before-hook keeps the command on this state even if the hook bound
        // another.
        bind();
        GTE_Instruction(command);
        if (after_ != nullptr) {
            after_(core_, record, user_);
        }
    } else {
        bind();
        GTE_Instruction(command);
    }
    const unsigned function = command & 0x3F;
    if (function == kRtps || function == kRtpt) {
        OtAttr::trackGte(&core_);
    }
}

GteRawState Gte::saveRaw() const {
    GteRawState raw;
    // Data registers fill slots 0-31 and control registers 32-63, the layout both restore methods
    // read.
    std::copy(std::begin(state_.data), std::end(state_.data), raw.registers.begin());
    std::copy(std::begin(state_.control), std::end(state_.control), raw.registers.begin() + 32);
    raw.flag = state_.flag;
    std::copy(std::begin(state_.precise), std::end(state_.precise), raw.fifo.begin());
    raw.correction = correction_;
    return raw;
}

void Gte::restoreRaw(const GteRawState& raw) {
    std::copy(raw.registers.begin(), raw.registers.begin() + 32, std::begin(state_.data));
    std::copy(raw.registers.begin() + 32, raw.registers.end(), std::begin(state_.control));
    state_.flag = raw.flag;
    std::copy(raw.fifo.begin(), raw.fifo.end(), std::begin(state_.precise));
    correction_ = raw.correction;
}

void Gte::restoreRegisters(const std::array<std::uint32_t, 64>& registers, std::uint32_t flag) {
    // Checks SXY0-SXY2 (entries 0-2) only. The comparison has to run before the copy below
    // overwrites state_.data.
    for (unsigned r = kSxy0; r < kSxyp; ++r) {
        if (registers[r] != state_.data[r]) {
            state_.precise[r - kSxy0] = integerVertex(registers[r]);
        }
    }
    std::copy(registers.begin(), registers.begin() + 32, std::begin(state_.data));
    std::copy(registers.begin() + 32, registers.end(), std::begin(state_.control));
    state_.flag = flag;
    correction_ = {};
}

void Gte::setInstructionHooks(InstructionHook before, InstructionHook after, void* user) {
    before_ = before;
    after_ = after;
    user_ = user;
}

}  // namespace psx::cpu
