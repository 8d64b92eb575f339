#include "ProgramGenerator.h"

#include "Harness.h"

#include <algorithm>
#include <random>

namespace {

using namespace mips;

// Registers with a fixed role: bases of the data the program reaches, the
// loop counter, the link registers and the JALR target.
constexpr uint32_t kBaseData = s0;      // KSEG0 view of the data area
constexpr uint32_t kBaseUncached = s1;  // KSEG1 view
constexpr uint32_t kBaseMirror = s2;    // KUSEG view through the first RAM mirror
constexpr uint32_t kBaseScratch = s3;   // the scratchpad
constexpr uint32_t kBaseRamEnd = s4;    // the last 32 bytes of RAM
constexpr uint32_t kLoopCounter = s5;
constexpr uint32_t kOtherLink = k1;
constexpr uint32_t kCallTarget = t9;

constexpr uint32_t kFree[] = {at, v0, v1, a0, a1, a2, a3, t0, t1, t2, t3, t4, t5, t6, t7, t8, s6, s7, k0, fp};
constexpr uint32_t kNone = 0xFF;

constexpr uint32_t kSubroutines = 0x80014000;
constexpr uint32_t kSubroutineStride = 0x400;
constexpr uint32_t kMaxSubroutines = 8;

// The places loads and stores reach: a base register, its guest address, and
// the bytes it may be offset by.
struct place {
    uint32_t base;
    uint32_t address;
    int32_t low, high;  // offsets of the first byte
};

constexpr place kPlaces[] = {
    {kBaseData, 0x80100000, 0, 0x7F8},  {kBaseUncached, 0xA0100000, 0, 0x7F8}, {kBaseMirror, 0x00300000, 0, 0x7F8},
    {sp, 0x80100400, -0x400, 0x3F8},    {gp, 0x80100200, -0x200, 0x5F8},       {kBaseScratch, 0x1F800000, 0, 0x3F8},
    {kBaseRamEnd, 0x801FFFE0, 0, 0x1C},
};

uint32_t word_special(uint32_t funct, uint32_t rs_, uint32_t rt_, uint32_t rd_, uint32_t sa = 0) {
    return special(funct, rs_, rt_, rd_, sa);
}

class Builder {
public:
    explicit Builder(uint64_t seed) : rng_(seed) {}

    GeneratedProgram build() {
        GeneratedProgram program;
        subroutines_.reserve(kMaxSubroutines);
        initialState(program);
        current_ = &main_;
        const int segments = int(range(12, 60));
        for (int i = 0; i < segments; ++i) {
            segment(false, false);
        }
        finish();
        program.code.emplace_back(GeneratedProgram::kEntry, main_);
        for (size_t i = 0; i < subroutines_.size(); ++i) {
            program.code.emplace_back(kSubroutines + uint32_t(i) * kSubroutineStride, subroutines_[i]);
        }
        return program;
    }

private:
    uint32_t range(uint32_t low, uint32_t high) { return std::uniform_int_distribution<uint32_t>(low, high)(rng_); }
    bool chance(uint32_t percent) { return range(0, 99) < percent; }
    uint32_t random32() { return uint32_t(rng_()); }

    // A value of the kinds arithmetic gets wrong at its edges.
    uint32_t edgeValue() {
        static constexpr uint32_t kEdges[] = {0, 1, 2, 0xFFFFFFFF, 0x80000000, 0x7FFFFFFF, 0xFFFF, 0x8000, 0xFFFF8000};
        return chance(50) ? kEdges[range(0, std::size(kEdges) - 1)] : random32();
    }

    void initialState(GeneratedProgram& program) {
        for (uint32_t reg = 1; reg < 32; ++reg) {
            program.gpr[reg] = edgeValue();
        }
        program.gpr[kBaseData] = 0x80100000;
        program.gpr[kBaseUncached] = 0xA0100000;
        program.gpr[kBaseMirror] = 0x00300000;
        program.gpr[kBaseScratch] = 0x1F800000;
        program.gpr[kBaseRamEnd] = 0x801FFFE0;
        program.gpr[sp] = 0x80100400;
        program.gpr[gp] = 0x80100200;
        program.gpr[kLoopCounter] = 0;
        for (uint32_t i = 0; i < GeneratedProgram::kDataBytes / 4; ++i) {
            program.data.push_back(edgeValue());
        }
        for (uint32_t i = 0; i < 0x100; ++i) {
            program.scratch.push_back(random32());
        }
        for (uint32_t i = 0; i < 32; ++i) {
            program.cp2d[i] = random32();
            program.cp2c[i] = random32();
        }
    }

    // --- Emission with the load-delay rule -------------------------------------------

    // pending_ is the register the previous instruction loaded: the next one
    // must not read it.
    void emit(uint32_t word, uint32_t loads = kNone) {
        current_->push_back(word);
        pending_ = loads;
    }

    // A register the program may change; never the one still being loaded,
    // since some callers read what they pick.
    uint32_t pickFree(uint32_t avoid = kNone) {
        uint32_t reg;
        do {
            reg = kFree[range(0, std::size(kFree) - 1)];
        } while (reg == avoid || reg == pending_);
        return reg;
    }

    // Any register except the one still being loaded.
    uint32_t pickSource() {
        uint32_t reg;
        do {
            reg = range(0, 31);
        } while (reg == pending_);
        return reg;
    }

    void alu() {
        static constexpr uint32_t kFunctions[] = {32, 33, 34, 35, 36, 37, 38, 39, 42, 43, 4, 6, 7};
        const uint32_t rd = pickFree();
        const uint32_t rs_ = pickSource(), rt_ = pickSource();
        switch (range(0, 5)) {
            case 0: {  // shift by a constant
                static constexpr uint32_t kShifts[] = {0, 2, 3};
                emit(word_special(kShifts[range(0, 2)], 0, rt_, rd, range(0, 31)));
                return;
            }
            case 1: {  // the forms the optimizer turns into meta-opcodes
                const uint32_t form = range(0, 3);
                if (form == 0) {
                    emit(addu(rd, rs_, zero));
                } else if (form == 1) {
                    emit(nor(rd, rs_, zero));
                } else {
                    signExtensionPair(rd, rs_, form == 2 ? 24 : 16);
                }
                return;
            }
            default:
                emit(word_special(kFunctions[range(0, std::size(kFunctions) - 1)], rs_, rt_, rd));
                return;
        }
    }

    void signExtensionPair(uint32_t rd, uint32_t source, uint32_t amount) {
        const uint32_t middle = chance(50) ? rd : pickFree(rd);
        emit(sll(middle, source, amount));
        emit(sra(rd, middle, amount));
    }

    void aluImmediate() {
        static constexpr uint32_t kOps[] = {8, 9, 10, 11, 12, 13, 14, 15};
        static constexpr uint32_t kImmediates[] = {0, 1, 0xFFFF, 0xFF, 0x8000, 0x7FFF};
        const uint32_t op = kOps[range(0, std::size(kOps) - 1)];
        const uint32_t imm = chance(40) ? kImmediates[range(0, std::size(kImmediates) - 1)] : range(0, 0xFFFF);
        const uint32_t rt_ = pickFree();
        emit(itype(op, op == 15 ? 0 : pickSource(), rt_, imm));
    }

    // A full constant through LUI and its partner, which the optimizer pairs.
    void loadConstant(uint32_t reg, uint32_t value) {
        if (value <= 0xFFFF && chance(50)) {
            emit(ori(reg, zero, value));
        } else if (chance(50)) {
            emit(lui(reg, value >> 16));
            emit(ori(reg, reg, value & 0xFFFF));
        } else {
            // addiu adds a sign-extended immediate: the upper half allows for it.
            const uint32_t low = value & 0xFFFF;
            emit(lui(reg, (value - uint32_t(int32_t(int16_t(low)))) >> 16));
            emit(addiu(reg, reg, int(int16_t(low))));
        }
    }

    void luiPair() {
        const uint32_t reg = pickFree();
        loadConstant(reg, edgeValue());
    }

    void multiplyDivide() {
        const uint32_t a = pickFree(), b = pickFree(a);
        if (chance(60)) {
            loadConstant(a, edgeValue());
        }
        switch (range(0, 3)) {
            case 0:
                loadConstant(b, 0);
                break;
            case 1:
                loadConstant(b, 0xFFFFFFFF);
                break;
            case 2:
                loadConstant(b, 1u << range(0, 31));
                break;  // a multiply becomes a shift
            default:
                break;
        }
        static constexpr uint32_t kOps[] = {24, 25, 26, 27};
        emit(word_special(kOps[range(0, 3)], a, b, 0));
        // A return ends the life of LO and HI (the optimizer drops the one
        // that only the code after a return could read): a subroutine reads
        // both results or neither.
        const bool lo = chance(70), hi = inSubroutine_ ? lo : chance(70);
        if (lo) {
            emit(mflo(pickFree()));
        }
        if (hi) {
            emit(mfhi(pickFree()));
        }
    }

    // --- Memory -------------------------------------------------------------------------

    struct address {
        uint32_t base;
        int32_t offset;
    };

    // A base and offset inside one of the places, aligned for size; the base
    // is a preset register (unknown to the optimizer) or a constant the
    // block makes itself (known).
    address pickAddress(uint32_t size, bool allowKnown = true) {
        const place& where = kPlaces[range(0, std::size(kPlaces) - 1)];
        int32_t offset = int32_t(range(0, uint32_t(where.high - where.low))) + where.low;
        offset &= ~int32_t(size - 1);
        if (allowKnown && chance(35)) {
            const uint32_t base = pickFree();
            const uint32_t target = where.address + uint32_t(offset);
            emit(lui(base, (target + 0x8000) >> 16));
            return {base, int32_t(int16_t(target & 0xFFFF))};
        }
        return {where.base, offset};
    }

    static bool isFree(uint32_t reg) { return std::find(std::begin(kFree), std::end(kFree), reg) != std::end(kFree); }

    void load() {
        static constexpr uint32_t kLoads[] = {32, 33, 35, 36, 37};
        static constexpr uint32_t kSizes[] = {1, 2, 4, 1, 2};
        const uint32_t kind = range(0, std::size(kLoads) - 1);
        const address at = pickAddress(kSizes[kind]);
        // Loading into a base the block made itself pairs the load with its LUI.
        const uint32_t rt_ = isFree(at.base) && chance(40) ? at.base : pickFree();
        emit(itype(kLoads[kind], at.base, rt_, uint32_t(at.offset)), rt_);
    }

    // One instruction when the base must be a preset one (in a delay slot).
    void store(bool allowKnown = true) {
        static constexpr uint32_t kStores[] = {40, 41, 43};
        static constexpr uint32_t kSizes[] = {1, 2, 4};
        const uint32_t kind = range(0, 2);
        const address at = pickAddress(kSizes[kind], allowKnown);
        emit(itype(kStores[kind], at.base, pickSource(), uint32_t(at.offset)));
    }

    // LWL/LWR and SWL/SWR, as merging pairs or alone, at any byte; some
    // straddle the end of RAM into its first mirror.
    void unaligned() {
        const bool atRamEnd = chance(20);
        const uint32_t base = atRamEnd ? kBaseRamEnd : kBaseData;
        const int32_t offset = atRamEnd ? int32_t(range(0x18, 0x1C)) : int32_t(range(0, 0x7F0));
        const bool isLoad = chance(60);
        const uint32_t rt_ = isLoad ? pickFree() : pickSource();
        const uint32_t left = isLoad ? 34 : 42, right = isLoad ? 38 : 46;
        const bool pair = chance(75);
        const uint32_t loads = isLoad ? rt_ : kNone;
        if (!pair) {
            emit(itype(chance(50) ? left : right, base, rt_, uint32_t(offset)), loads);
            return;
        }
        if (chance(50)) {
            emit(itype(left, base, rt_, uint32_t(offset + 3)), loads);
            emit(itype(right, base, rt_, uint32_t(offset)), loads);
        } else {
            emit(itype(right, base, rt_, uint32_t(offset)), loads);
            emit(itype(left, base, rt_, uint32_t(offset + 3)), loads);
        }
    }

    // A load whose reader follows at once: on the console the reader sees the
    // old value, which the optimizer keeps by moving it in front of the load.
    void loadThenReader() {
        const address at = pickAddress(4, false);
        const uint32_t loaded = pickFree();
        const uint32_t reader = pickFree(loaded);
        if (reader == at.base) {
            return;
        }
        emit(lw(loaded, at.offset, at.base));
        pending_ = kNone;
        emit(addu(reader, loaded, pickSource()));
        pending_ = loaded;
        aluAvoiding(loaded);
        aluAvoiding(loaded);
    }

    void aluAvoiding(uint32_t reg) {
        uint32_t a, b;
        do {
            a = pickSource();
            b = pickSource();
        } while (a == reg || b == reg);
        emit(addu(pickFree(reg), a, b));
    }

    // --- Coprocessors --------------------------------------------------------------------

    void cop0() {
        static constexpr uint32_t kPlain[] = {3, 5, 6, 7, 9, 11};
        switch (range(0, 4)) {
            case 0:
                emit(mtc0(pickSource(), kPlain[range(0, std::size(kPlain) - 1)]));
                break;
            case 1: {  // Status, never isolating the cache; some enable interrupts
                const uint32_t reg = pickFree();
                loadConstant(reg, (random32() & ~0x10000u) | (chance(30) ? 0x401 : 0));
                emit(mtc0(reg, 12));
                break;
            }
            case 2:
                emit(mtc0(pickSource(), 13));
                break;
            case 3: {
                static constexpr uint32_t kReadable[] = {3, 5, 6, 7, 9, 11, 12, 13, 14};
                const uint32_t rt_ = pickFree();
                emit(mfc0(rt_, kReadable[range(0, std::size(kReadable) - 1)]), rt_);
                break;
            }
            default:
                emit(rfe);
                break;
        }
    }

    void cop2() {
        switch (range(0, 6)) {
            case 0:
                emit(mtc2(pickSource(), range(0, 31)));
                break;
            case 1:
                emit(ctc2(pickSource(), range(0, 31)));
                break;
            case 2: {
                const uint32_t rt_ = pickFree();
                emit(mfc2(rt_, range(0, 31)), rt_);
                break;
            }
            case 3: {
                const uint32_t rt_ = pickFree();
                emit(cfc2(rt_, range(0, 31)), rt_);
                break;
            }
            case 4: {
                const address at = pickAddress(4);
                emit(itype(50, at.base, range(0, 31), uint32_t(at.offset)));
                break;
            }
            case 5: {
                const address at = pickAddress(4);
                emit(itype(58, at.base, range(0, 31), uint32_t(at.offset)));
                break;
            }
            default:
                emit(0x4A000000u | (random32() & 0x1FFFFFF));
                break;
        }
    }

    // --- Control flow ---------------------------------------------------------------------

    // An instruction for a delay slot: no load, no control transfer.
    void delaySlot() {
        switch (range(0, 3)) {
            case 0:
                emit(nop);
                break;
            case 1:
                store(false);
                break;
            default:
                aluSingle();
                break;
        }
    }

    void aluSingle() { emit(addu(pickFree(), pickSource(), pickSource())); }

    // A simple instruction sequence for loop bodies and skipped code.
    void simple() {
        switch (range(0, 9)) {
            case 0:
            case 1:
            case 2:
                alu();
                break;
            case 3:
                aluImmediate();
                break;
            case 4:
                load();
                break;
            case 5:
                store();
                break;
            case 6:
                multiplyDivide();
                break;
            case 7:
                unaligned();
                break;
            case 8:
                cop2();
                break;
            default:
                luiPair();
                break;
        }
    }

    void forwardBranch(bool inSubroutine) {
        const uint32_t kind = range(0, inSubroutine ? 6 : 8);
        const uint32_t a = pickSource(), b = pickSource();
        const uint32_t skipped = range(1, 5);
        const size_t at = current_->size();
        switch (kind) {
            case 0:
                emit(beq(a, b, 0));
                break;
            case 1:
                emit(bne(a, b, 0));
                break;
            case 2:
                emit(blez(a, 0));
                break;
            case 3:
                emit(bgtz(a, 0));
                break;
            case 4:
                emit(bltz(a, 0));
                break;
            case 5:
                emit(bgez(a, 0));
                break;
            case 6:
                emit(j(0));
                break;
            case 7:
                emit(itype(1, a, 16, 0));
                break;  // BLTZAL
            default:
                emit(itype(1, a, 17, 0));
                break;  // BGEZAL
        }
        delaySlot();
        for (uint32_t i = 0; i < skipped; ++i) {
            simple();
        }
        const uint32_t target = uint32_t(current_->size());
        std::vector<uint32_t>& code = *current_;
        if (kind == 6) {
            code[at] = j(baseAddress() + 4 * target);
        } else {
            code[at] = (code[at] & 0xFFFF0000u) | ((target - uint32_t(at) - 1) & 0xFFFF);
        }
    }

    uint32_t baseAddress() const {
        return current_ == &main_ ? GeneratedProgram::kEntry
                                  : kSubroutines + uint32_t(subroutines_.size() - 1) * kSubroutineStride;
    }

    void loop(bool inSubroutine) {
        emit(addiu(kLoopCounter, zero, int(range(1, 6))));
        const uint32_t head = uint32_t(current_->size());
        const uint32_t body = range(1, 6);
        for (uint32_t i = 0; i < body; ++i) {
            if (!inSubroutine && chance(10)) {
                call();
            } else {
                simple();
            }
        }
        emit(addiu(kLoopCounter, kLoopCounter, -1));
        const int offset = int(head) - int(current_->size()) - 1;
        emit(chance(50) ? bne(kLoopCounter, zero, offset) : bgtz(kLoopCounter, offset));
        delaySlot();
    }

    // A call of a new subroutine: JAL, or JALR through t9 linking in ra or k1.
    // The delay slots of the call and of the return may load a register that
    // the next instruction reads.
    void call() {
        if (subroutines_.size() == kMaxSubroutines) {
            simple();
            return;
        }
        const uint32_t link = chance(30) ? kOtherLink : ra;
        const uint32_t address = kSubroutines + uint32_t(subroutines_.size()) * kSubroutineStride;
        if (link == ra && chance(60)) {
            emit(jal(address));
        } else {
            loadConstant(kCallTarget, address);
            emit(jalr(link, kCallTarget));
        }
        callDelaySlot();
        subroutine(link);
        pending_ = kNone;  // the return site may read what the return's delay slot loaded
        aluSingle();
    }

    void callDelaySlot() {
        if (chance(40)) {
            const address at = pickAddress(4, false);
            emit(lw(pickFree(), at.offset, at.base));
        } else {
            delaySlot();
        }
    }

    void subroutine(uint32_t link) {
        std::vector<uint32_t>* caller = current_;
        const uint32_t callerPending = pending_;
        subroutines_.emplace_back();
        current_ = &subroutines_.back();
        inSubroutine_ = true;
        pending_ = kNone;
        aluSingle();  // the first instruction may read what the call's delay slot loaded
        const uint32_t length = range(1, 8);
        for (uint32_t i = 0; i < length; ++i) {
            segment(true, true);
        }
        emit(jr(link));
        callDelaySlot();
        current_ = caller;
        inSubroutine_ = false;
        pending_ = callerPending;
    }

    void segment(bool inSubroutine, bool inLoopOrCall) {
        const uint32_t roll = range(0, 99);
        if (roll < 22) {
            alu();
        } else if (roll < 32) {
            aluImmediate();
        } else if (roll < 38) {
            luiPair();
        } else if (roll < 45) {
            multiplyDivide();
        } else if (roll < 55) {
            load();
        } else if (roll < 63) {
            store();
        } else if (roll < 68) {
            unaligned();
        } else if (roll < 71) {
            loadThenReader();
        } else if (roll < 75) {
            cop0();
        } else if (roll < 81) {
            cop2();
        } else if (roll < 88) {
            forwardBranch(inSubroutine);
        } else if (roll < 93 && !inLoopOrCall) {
            loop(inSubroutine);
        } else if (!inSubroutine) {
            call();
        } else {
            alu();
        }
    }

    void finish() {
        if (pending_ != kNone) {
            emit(nop);
        }
        const uint32_t stop = chance(50) ? break_ : syscall_;
        if (chance(20)) {
            // The stop in the delay slot of a jump that never lands.
            emit(j(GeneratedProgram::kEntry + 4 * uint32_t(current_->size() + 4)));
            emit(stop);
            emit(nop);
            emit(nop);
            emit(break_);
        } else {
            emit(stop);
        }
    }

    std::mt19937_64 rng_;
    std::vector<uint32_t> main_;
    std::vector<std::vector<uint32_t>> subroutines_;
    std::vector<uint32_t>* current_ = nullptr;
    uint32_t pending_ = kNone;
    bool inSubroutine_ = false;
};

}  // namespace

GeneratedProgram ProgramGenerator::generate(uint64_t seed) { return Builder(seed).build(); }

void test_gte_command(uint32_t word, uint32_t* data, uint32_t* control) {
    const uint32_t target = word & 31, source = (word >> 6) & 31;
    data[target] = data[target] * 0x9E3779B1u + data[source] + (word >> 11);
    control[31] = (control[31] ^ word) & 0x7FFFF000u;
}
