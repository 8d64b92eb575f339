/*
 * Follows the title's first instructions symbolically, without running them, to learn what its
 * start-up code would compute. Scanner walks words in a straight line from the entry pc, without
 * following branches. It keeps an Abstract value for each of the 32 registers and, when it
 * recognises a pattern, records the result and its resolved flag in a Crt0Scan. The walk ends at
 * JAL (taken as the libcInit call), at JR or BREAK, or after kScanLimit words. planCrt0 later uses
 * unresolved() to name the flags that stayed false.
 */
#include "psx/game/Crt0Scan.h"

#include <array>

#include "psx/core/Core.h"
#include "psx/hle/gpr.h"

namespace psx::game {
namespace {

using namespace psx::hle::gpr;

// ADDI or ADDIU a0, a0, 4 once bit 26 (which tells the two apart) is cleared.
constexpr std::uint32_t kA0PlusFour = 0x20840004;
// li t2, 0xA0; jr t2; li t1, 0x39: the BIOS A0 call of InitHeap.
constexpr std::array<std::uint32_t, 3> kInitHeapThunk{0x240A00A0, 0x01400008, 0x24090039};

// What one register holds, as far as the start-up code's arithmetic can be followed.
struct Abstract {
    enum class Kind : std::uint8_t {
        unknown,
        constant,    // value
        loaded,      // the word at address, plus offset
        difference,  // loaded or scaled values subtracted: a size computed from memory words
        scaled,      // a constant being masked to a physical address by SLL 3 and SRL 3
    };

    Kind kind = Kind::unknown;
    std::uint32_t value = 0;
    std::uint32_t address = 0;
    std::int32_t offset = 0;

    bool is(Kind k) const { return kind == k; }
    bool isConstant(std::uint32_t v) const { return kind == Kind::constant && value == v; }
};

using Kind = Abstract::Kind;

Abstract constant(std::uint32_t value) { return {Kind::constant, value, 0, 0}; }
Abstract scaled(std::uint32_t value) { return {Kind::scaled, value, 0, 0}; }
Abstract loaded(std::uint32_t address, std::int32_t offset) { return {Kind::loaded, 0, address, offset}; }
Abstract difference() { return {Kind::difference, 0, 0, 0}; }

// Words outside main RAM read as zero, so the scan never touches a device.
std::uint32_t ramWord(Core& core, std::uint32_t address) {
    return core.mappedMainRamRange(address, 4) ? core.mem_r32(address) : 0;
}

class Scanner {
public:
    // Register 0 reads as constant zero; set() drops writes to it, so it stays zero.
    explicit Scanner(Core& core) : core_(core) { registers_[0] = constant(0); }

    Crt0Scan run(std::uint32_t entryPc) {
        // Every word counts toward the limit. Zero words are counted separately and skipped, since
        // they change nothing.
        for (std::uint32_t pc = entryPc; scan_.instructions < Crt0Scan::kScanLimit; pc += 4) {
            const std::uint32_t word = ramWord(core_, pc);
            ++scan_.instructions;
            if (word == 0) {
                ++scan_.zeroWords;
                continue;
            }
            if (step(pc, word)) {
                return scan_;
            }
        }
        scan_.stopReason = "scan limit";
        return scan_;
    }

private:
    struct Fields {
        unsigned rs, rt, rd, shamt, funct;
        std::uint32_t imm;
        std::int32_t simm;
    };

    // Standard MIPS field layout; simm is the 16-bit immediate sign-extended, imm the same bits
    // zero-extended.
    static Fields decode(std::uint32_t word) {
        return {(word >> 21) & 31,
                (word >> 16) & 31,
                (word >> 11) & 31,
                (word >> 6) & 31,
                word & 63,
                word & 0xFFFF,
                static_cast<std::int16_t>(word & 0xFFFF)};
    }

    void set(unsigned r, Abstract value) {
        if (r != 0) {
            registers_[r] = value;
        }
    }

    // True when the instruction ends the scan.
    bool step(std::uint32_t pc, std::uint32_t word) {
        const Fields f = decode(word);
        const Abstract& rs = registers_[f.rs];
        // The top six bits are the MIPS major opcode: 0x03 JAL, 0x08/0x09 ADDI/ADDIU, 0x0D ORI,
        // 0x0F LUI, 0x23 LW, 0x2B SW. Any other opcode changes no abstract register.
        switch (word >> 26) {
            case 0x00:
                return special(f);
            case 0x03:
                callLibcInit(pc, word);
                return true;
            case 0x08:
            case 0x09:
                addImmediate(f);
                break;
            case 0x0D:
                set(f.rt, rs.is(Kind::constant) ? constant(rs.value | f.imm) : Abstract{});
                break;
            case 0x0F:
                set(f.rt, constant(f.imm << 16));
                break;
            case 0x23:
                set(f.rt, rs.is(Kind::constant) ? loaded(rs.value + f.simm, 0) : Abstract{});
                break;
            case 0x2B:
                storeWord(f);
                break;
            default:
                break;
        }
        return false;
    }

    void addImmediate(const Fields& f) {
        Abstract result = registers_[f.rs];
        if (result.is(Kind::constant) || result.is(Kind::scaled)) {
            result.value += f.simm;
        } else if (result.is(Kind::loaded)) {
            result.offset += f.simm;
        } else {
            result = {};
        }
        set(f.rt, result);
        // gp is taken from each ADDI/ADDIU that leaves a constant in it, so the last such write
        // wins.
        if (f.rt == kGp && result.is(Kind::constant)) {
            scan_.gp = result.value;
            scan_.resolved.gp = true;
        }
    }

    void storeWord(const Fields& f) {
        const Abstract& base = registers_[f.rs];
        // Stores through an unknown base are ignored. Otherwise the stored value's kind decides
        // the role: scaled marks the heap-base store and difference the heap-size store, and the
        // last such store wins. The first store of zero marks bssLow.
        if (!base.is(Kind::constant)) {
            return;
        }
        const std::uint32_t address = base.value + f.simm;
        const Abstract& stored = registers_[f.rt];
        if (stored.is(Kind::scaled)) {
            scan_.heapBaseStorePresent = true;
            scan_.heapBaseStore = address;
        } else if (stored.is(Kind::difference)) {
            scan_.heapSizeStorePresent = true;
            scan_.heapSizeStore = address;
        } else if (stored.isConstant(0) && !scan_.resolved.bssZeroLo) {
            scan_.bssLow = address;
            scan_.resolved.bssZeroLo = true;
        }
    }

    bool special(const Fields& f) {
        const Abstract rs = registers_[f.rs];
        const Abstract rt = registers_[f.rt];
        switch (f.funct) {
            case 0x00:  // SLL
                // A shift left by 3 of a constant marks that constant as the heap base. The 32-bit
                // product drops its top bits, so the later shift right by 3 keeps only the low
                // part. For example, 0x80100000 * 8 wraps to 0x00800000, and >> 3 gives
                // 0x00100000.
                if (f.shamt == 3 && rt.is(Kind::constant)) {
                    set(f.rd, scaled(rt.value * 8));
                    scan_.heapBase = rt.value;
                    scan_.resolved.heapBase = true;
                } else {
                    set(f.rd, {});
                }
                break;
            case 0x02:  // SRL
                set(f.rd, f.shamt == 3 && rt.is(Kind::scaled) ? scaled(rt.value >> 3) : Abstract{});
                break;
            case 0x08:  // JR
                scan_.stopReason = "jr";
                return true;
            case 0x0D:  // BREAK
                scan_.stopReason = "break";
                return true;
            case 0x21:  // ADDU
                if (rs.is(Kind::constant) && rt.is(Kind::constant)) {
                    set(f.rd, constant(rs.value + rt.value));
                } else if (rs.isConstant(0)) {
                    set(f.rd, rt);
                } else if (rt.isConstant(0)) {
                    set(f.rd, rs);
                } else {
                    set(f.rd, {});
                }
                break;
            case 0x23:  // SUBU
                subtract(f, rs, rt);
                break;
            case 0x25:  // OR
                bitwiseOr(f, rs, rt);
                break;
            default:
                set(f.rd, {});
                // The first SLTU against a constant is taken as the bound of the .bss clearing
                // loop.
                if (f.funct == 0x2B && rt.is(Kind::constant) && !scan_.resolved.bssZeroHi) {  // SLTU
                    scan_.bssHigh = rt.value;
                    scan_.resolved.bssZeroHi = true;
                }
                break;
        }
        return false;
    }

    void subtract(const Fields& f, const Abstract& rs, const Abstract& rt) {
        // Loaded minus loaded (stack top minus stack size) gives a difference; subtracting the
        // scaled heap base keeps it a difference, which is the heap size.
        if (rs.is(Kind::difference) && rt.is(Kind::scaled)) {
            set(f.rd, difference());
        } else if (rs.is(Kind::loaded) && rt.is(Kind::loaded)) {
            set(f.rd, difference());
            // stackSizeWord is recorded only after OR into sp has fixed the stack-top word, and
            // only when the minuend was loaded from that same word.
            if (scan_.resolved.stackTopBase && rs.address == scan_.stackTopWord) {
                scan_.stackSizeWord = rt.address;
                scan_.resolved.stackTopBase2 = true;
            }
        } else {
            set(f.rd, {});
        }
    }

    // OR into sp makes the stack top a segment-tagged copy of a loaded word;
    // sp's own abstract value is left alone.
    void bitwiseOr(const Fields& f, const Abstract& rs, const Abstract& rt) {
        if (f.rd == kSp) {
            const Abstract* source = rs.is(Kind::loaded) ? &rs : rt.is(Kind::loaded) ? &rt : nullptr;
            if (source != nullptr) {
                scan_.stackTopWord = source->address;
                scan_.stackBias = source->offset;
                scan_.resolved.stackTopBase = true;
                scan_.resolved.stackBias = true;
            }
        }
        // A scaled operand passes through the OR, so a later SW of the result still counts as the
        // heap-base store.
        if (rs.is(Kind::scaled)) {
            set(f.rd, rs);
        } else if (rt.is(Kind::scaled)) {
            set(f.rd, rt);
        } else if (f.rd != kSp) {
            set(f.rd, {});
        }
    }

    void callLibcInit(std::uint32_t pc, std::uint32_t word) {
        const std::uint32_t delaySlot = pc + 4;
        // The JAL target takes the top 4 bits of the delay-slot address and the 26-bit index
        // shifted left by 2. For example, pc 0x80010000 with index 0x4000 gives 0x80010000.
        const std::uint32_t target = (delaySlot & 0xF0000000) | ((word & 0x03FFFFFF) << 2);
        scan_.stopReason = "jal (libcInit)";
        scan_.libcInit = target;
        scan_.resolved.libcInit = true;
        scan_.resolved.prologue = true;
        // The delay slot is not interpreted, so a1 is checked as it stands before that
        // instruction.
        scan_.a1Live = registers_[kA1].is(Kind::difference);
        // Clearing bit 26 lets both ADDI and ADDIU match the one pattern.
        scan_.a0Bump = (ramWord(core_, delaySlot) & ~(1u << 26)) == kA0PlusFour;
        scan_.initHeapThunk = ramWord(core_, target) == kInitHeapThunk[0] &&
                              ramWord(core_, target + 4) == kInitHeapThunk[1] &&
                              ramWord(core_, target + 8) == kInitHeapThunk[2];
    }

    Core& core_;
    std::array<Abstract, 32> registers_{};
    Crt0Scan scan_;
};

}  // namespace

// A fresh Scanner is used for each read, so registers and results never carry over between scans.
Crt0Scan Crt0Scan::read(Core& core, unsigned entryPc) { return Scanner(core).run(entryPc); }

std::string Crt0Scan::unresolved() const {
    // The fixed order keeps refusal messages the same from run to run.
    const std::pair<bool, std::string_view> pieces[] = {
        {resolved.prologue, "prologue"},   {resolved.bssZeroLo, "bssZeroLo"},
        {resolved.bssZeroHi, "bssZeroHi"}, {resolved.stackTopBase, "stackTopBase"},
        {resolved.stackBias, "stackBias"}, {resolved.stackTopBase2, "stackTopBase2"},
        {resolved.heapBase, "heapBase"},   {resolved.gp, "gp"},
        {resolved.libcInit, "libcInit"},
    };
    std::string list;
    for (const auto& [done, name] : pieces) {
        if (done) {
            continue;
        }
        if (!list.empty()) {
            list += ", ";
        }
        list += name;
    }
    return list;
}

}  // namespace psx::game
