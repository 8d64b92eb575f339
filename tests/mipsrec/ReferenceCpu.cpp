/*
 * An interpreter of the guest MIPS instruction set, used as the reference the tests compare
 * against. Each step fetches one word at pc, executes it, and models both delays: the branch delay
 * slot through pc and nextPc_, and the load delay through pending_ (set by this instruction) and
 * delayed_ (landing after it). Guest memory is RAM, mirrored across the low physical space, plus
 * the scratchpad; a misaligned or unmapped access sets badAccess_, which ends the run. COP0 and
 * COP2 moves apply the masks and packings written below, and COP2 commands go to the gteCommand
 * callback.
 */
#include "ReferenceCpu.h"

#include <cstring>

namespace {

uint32_t rs(uint32_t w) { return (w >> 21) & 31; }
uint32_t rt(uint32_t w) { return (w >> 16) & 31; }
uint32_t rd(uint32_t w) { return (w >> 11) & 31; }
uint32_t shamt(uint32_t w) { return (w >> 6) & 31; }
int32_t simm(uint32_t w) { return int16_t(w & 0xFFFF); }
uint32_t zimm(uint32_t w) { return w & 0xFFFF; }

// Clearing the top three bits folds the KUSEG, KSEG0 and KSEG1 views together: 0x80100000 and
// 0xA0100000 both become 0x00100000.
uint32_t physical(uint32_t address) { return address & 0x1FFFFFFF; }

}  // namespace

// Alignment is checked on the address as given, before any mapping. The scratchpad window is
// tested first, and everything else below 4 * kRamSize is masked into RAM, so mirrors alias. With
// a kRamSize of 0x200000, 0x00300000 would land at offset 0x100000.
uint8_t* ReferenceCpu::at(uint32_t address, uint32_t size) {
    const uint32_t phys = physical(address);
    if (address & (size - 1)) {
        badAccess_ = true;
        return nullptr;
    }
    if (phys >= kScratchBase && phys - kScratchBase < kScratchSize) {
        return scratch.data() + (phys - kScratchBase);
    }
    if (phys >= 4 * kRamSize) {
        badAccess_ = true;
        return nullptr;
    }
    return ram_.data() + (phys & (kRamSize - 1));
}

// On a failed access this answers 0, so callers must check badAccess_ before they use the value.
uint32_t ReferenceCpu::readMem(uint32_t address, uint32_t size) {
    const uint8_t* p = at(address, size);
    if (!p) {
        return 0;
    }
    uint32_t value = 0;
    std::memcpy(&value, p, size);
    return value;
}

void ReferenceCpu::writeMem(uint32_t address, uint32_t size, uint32_t value) {
    if (uint8_t* p = at(address, size)) {
        std::memcpy(p, &value, size);
    }
}

// Reads RAM directly for inspection after a run: no scratchpad, no alignment check, and badAccess_
// is left untouched.
uint32_t ReferenceCpu::read32(uint32_t address) const {
    uint32_t value;
    std::memcpy(&value, ram_.data() + (physical(address) & (kRamSize - 1)), 4);
    return value;
}

// Writes to r0 are dropped. A load still landing in this step on the same register is cancelled,
// so the instruction's own result is what stays.
void ReferenceCpu::setReg(uint32_t reg, uint32_t value) {
    if (reg == 0) {
        return;
    }
    gpr[reg] = value;
    if (delayed_.reg == reg) {
        delayed_.reg = 0;  // a write in the load delay slot wins over the load
    }
}

// The value lands one instruction later. If the previous load is still landing in the same
// register, it is dropped, so the later load wins.
void ReferenceCpu::load(uint32_t reg, uint32_t value) {
    if (delayed_.reg == reg) {
        delayed_.reg = 0;
    }
    pending_ = {reg, value};
}

// The register as it would be once any load still in flight has landed. LWL/LWR merge with this,
// so a merging pair sees its first half.
uint32_t ReferenceCpu::forwarded(uint32_t reg) const {
    return delayed_.reg == reg && reg != 0 ? delayed_.value : gpr[reg];
}

// Offsets count words from the delay slot: at currentPc_ 0x80010000 an offset of -2 gives
// 0x8000FFFC. Only nextPc_ changes, so the delay slot at pc still runs.
void ReferenceCpu::branch(bool taken, int32_t offset) {
    if (taken) {
        nextPc_ = currentPc_ + 4 + uint32_t(offset * 4);
    }
}

// nextPc_ is seeded from pc, so pc must be set before the call. StepLimit means maxSteps passed
// with no stop.
ReferenceCpu::Stop ReferenceCpu::run(uint64_t maxSteps) {
    nextPc_ = pc + 4;
    Stop stop = Stop::StepLimit;
    for (uint64_t i = 0; i < maxSteps; ++i) {
        if (!step(stop)) {
            return stop;
        }
    }
    return Stop::StepLimit;
}

// pc and nextPc_ advance before execute, so a jump's write to nextPc_ takes effect only after the
// delay slot. A failed fetch stops before any state changes.
bool ReferenceCpu::step(Stop& stop) {
    currentPc_ = pc;
    const uint32_t word = readMem(pc, 4);
    if (badAccess_) {
        stop = Stop::BadAddress;
        return false;
    }
    pc = nextPc_;
    nextPc_ += 4;
    pending_ = {};
    bool stopped = false;
    execute(word, stop, stopped);
    // The previous instruction's load lands only now, after this instruction read the old value.
    // setReg has already cleared it if this instruction wrote the same register.
    if (delayed_.reg) {
        gpr[delayed_.reg] = delayed_.value;
    }
    delayed_ = pending_;
    ++steps_;
    if (badAccess_ && !stopped) {
        stop = Stop::BadAddress;
        stopped = true;
    }
    // A stop lands any load in flight and rewinds pc, so the final pc names the SYSCALL, BREAK,
    // unknown or faulting instruction.
    if (stopped) {
        if (delayed_.reg) {
            gpr[delayed_.reg] = delayed_.value;
        }
        delayed_ = {};
        pc = currentPc_;
    }
    return !stopped;
}

void ReferenceCpu::executeSpecial(uint32_t w, Stop& stop, bool& stopped) {
    const uint32_t s = gpr[rs(w)], t = gpr[rt(w)];
    switch (w & 63) {
        case 0:
            setReg(rd(w), t << shamt(w));
            break;
        case 2:
            setReg(rd(w), t >> shamt(w));
            break;
        case 3:
            setReg(rd(w), uint32_t(int32_t(t) >> shamt(w)));
            break;
        case 4:
            setReg(rd(w), t << (s & 31));
            break;
        case 6:
            setReg(rd(w), t >> (s & 31));
            break;
        case 7:
            setReg(rd(w), uint32_t(int32_t(t) >> (s & 31)));
            break;
        case 8:
            // JR and JALR only set nextPc_, so the delay slot still runs. The link value
            // currentPc_ + 8 skips the slot.
            nextPc_ = s;
            break;
        case 9:
            nextPc_ = s;
            setReg(rd(w), currentPc_ + 8);
            break;
        case 12:
            stop = Stop::Syscall;
            stopped = true;
            break;
        case 13:
            stop = Stop::Break;
            stopped = true;
            break;
        case 16:
            setReg(rd(w), hi);
            break;
        case 17:
            hi = s;
            break;
        case 18:
            setReg(rd(w), lo);
            break;
        case 19:
            lo = s;
            break;
        case 24: {
            const int64_t p = int64_t(int32_t(s)) * int64_t(int32_t(t));
            lo = uint32_t(p);
            hi = uint32_t(uint64_t(p) >> 32);
            break;
        }
        case 25: {
            const uint64_t p = uint64_t(s) * t;
            lo = uint32_t(p);
            hi = uint32_t(p >> 32);
            break;
        }
        // Division by zero gives LO = -1 for a non-negative dividend and 1 for a negative one,
        // with HI = dividend. 0x80000000 / -1 is handled on its own, which keeps the C++ division
        // defined, and gives LO 0x80000000, HI 0.
        case 26:
            if (t == 0) {
                lo = int32_t(s) < 0 ? 1 : 0xFFFFFFFF;
                hi = s;
            } else if (s == 0x80000000 && t == 0xFFFFFFFF) {
                lo = 0x80000000;
                hi = 0;
            } else {
                lo = uint32_t(int32_t(s) / int32_t(t));
                hi = uint32_t(int32_t(s) % int32_t(t));
            }
            break;
        // DIVU by zero gives LO all ones and HI the dividend.
        case 27:
            lo = t ? s / t : 0xFFFFFFFF;
            hi = t ? s % t : s;
            break;
        case 32:
        case 33:
            setReg(rd(w), s + t);
            break;
        case 34:
        case 35:
            setReg(rd(w), s - t);
            break;
        case 36:
            setReg(rd(w), s & t);
            break;
        case 37:
            setReg(rd(w), s | t);
            break;
        case 38:
            setReg(rd(w), s ^ t);
            break;
        case 39:
            setReg(rd(w), ~(s | t));
            break;
        case 42:
            setReg(rd(w), int32_t(s) < int32_t(t));
            break;
        case 43:
            setReg(rd(w), s < t);
            break;
        default:
            stop = Stop::Unknown;
            stopped = true;
            break;
    }
}

// MFC0 goes through the load delay. MTC0 to register 13 changes only bits 8 and 9. Writes to 8, 14
// and 15 are ignored.
void ReferenceCpu::executeCop0(uint32_t w) {
    switch (rs(w)) {
        case 0:
            load(rt(w), cp0[rd(w)]);
            break;
        case 4:
            if (rd(w) == 13) {
                cp0[13] = (cp0[13] & ~0x300u) | (gpr[rt(w)] & 0x300);
            } else if (rd(w) != 8 && rd(w) != 14 && rd(w) != 15) {
                cp0[rd(w)] = gpr[rt(w)];
            }
            break;
        case 16:
            // RFE moves Status bits 2..5 down to 0..3 and keeps bits 4..5, so 0x3C becomes 0x3F.
            if ((w & 63) == 16) {
                cp0[12] = (cp0[12] & ~0xFu) | ((cp0[12] >> 2) & 0xF);
            }
            break;
        default:
            break;
    }
}

namespace {

// Sign-extends the low 16 bits: 0x8000 becomes 0xFFFF8000.
uint32_t halfSigned(uint32_t value) { return uint32_t(int32_t(int16_t(value & 0xFFFF))); }

// The colour a 5-bit component of IR1..IR3 gives: saturated at 0 and 31.
uint32_t colour(uint32_t ir) {
    // The arithmetic shift drops 7 fraction bits, then the result is clamped: 0x1000 gives 32,
    // saturated to 31, and negative values give 0.
    const int32_t value = int32_t(ir) >> 7;
    return value < 0 ? 0 : value > 31 ? 31 : uint32_t(value);
}

// The control registers whose moves carry a sign-extended 16-bit value.
bool controlHalf(uint32_t reg) {
    return reg == 4 || reg == 12 || reg == 20 || reg == 26 || reg == 27 || reg == 29 || reg == 30;
}

}  // namespace

// Registers 1, 3, 5 and 8..11 read back sign-extended, and 7 and 16..19 zero-extended. Register 15
// reads register 14. Registers 28 and 29 pack the IR1..IR3 colours 5 bits apiece.
uint32_t ReferenceCpu::readCop2Data(uint32_t reg) const {
    switch (reg) {
        case 1:
        case 3:
        case 5:
        case 8:
        case 9:
        case 10:
        case 11:
            return halfSigned(cp2d[reg]);
        case 7:
        case 16:
        case 17:
        case 18:
        case 19:
            return cp2d[reg] & 0xFFFF;
        case 15:
            return cp2d[14];
        case 28:
        case 29:
            return colour(cp2d[9]) | colour(cp2d[10]) << 5 | colour(cp2d[11]) << 10;
        default:
            return cp2d[reg];
    }
}

// Register 28 unpacks into IR1..IR3, each scaled by 128 (the inverse of colour). Register 30 also
// sets 31 to the count of leading bits equal to its sign: 0xFFFF0000 gives 16, 0 gives 32. Writes
// to 31 are ignored.
void ReferenceCpu::writeCop2Data(uint32_t reg, uint32_t value) {
    switch (reg) {
        case 15:  // push the screen-XY queue
            cp2d[12] = cp2d[13];
            cp2d[13] = cp2d[14];
            cp2d[14] = value;
            break;
        case 28:
            cp2d[9] = (value & 0x1F) << 7;
            cp2d[10] = ((value >> 5) & 0x1F) << 7;
            cp2d[11] = ((value >> 10) & 0x1F) << 7;
            break;
        case 30: {
            cp2d[30] = value;
            uint32_t count = 0;
            const uint32_t sign = value >> 31;
            while (count < 32 && ((value >> (31 - count)) & 1) == sign) {
                ++count;
            }
            cp2d[31] = count;
            break;
        }
        case 31:
            break;
        default:
            cp2d[reg] = value;
            break;
    }
}

void ReferenceCpu::executeCop2(uint32_t w, Stop& stop, bool& stopped) {
    // Bit 25 marks a command. The word is passed to the callback with both register files, and
    // without a callback the run stops as Unknown.
    if (w & (1u << 25)) {
        if (!gteCommand) {
            stop = Stop::Unknown;
            stopped = true;
            return;
        }
        gteCommand(w, cp2d, cp2c);
        return;
    }
    switch (rs(w)) {
        case 0:
            load(rt(w), readCop2Data(rd(w)));
            break;
        case 2:
            load(rt(w), controlHalf(rd(w)) ? halfSigned(cp2c[rd(w)]) : cp2c[rd(w)]);
            break;
        case 4:
            writeCop2Data(rd(w), gpr[rt(w)]);
            break;
        case 6: {
            uint32_t value = gpr[rt(w)];
            if (controlHalf(rd(w))) {
                // A write to register 31 keeps bits 12..30 and sets bit 31 whenever any bit in
                // 0x7F87E000 is set.
                value = halfSigned(value);
            } else if (rd(w) == 31) {
                value &= 0x7FFFF000;
                if (value & 0x7F87E000) {
                    value |= 0x80000000;
                }
            }
            cp2c[rd(w)] = value;
            break;
        }
        default:
            stop = Stop::Unknown;
            stopped = true;
            break;
    }
}

void ReferenceCpu::execute(uint32_t w, Stop& stop, bool& stopped) {
    // Both source registers are read before any write. The address is formed for every opcode,
    // though only the memory cases use it.
    const uint32_t s = gpr[rs(w)], t = gpr[rt(w)];
    const uint32_t address = s + uint32_t(simm(w));
    switch (w >> 26) {
        case 0:
            executeSpecial(w, stop, stopped);
            break;
        case 1: {
            // The link forms are rt 16 and 17, and rt bit 0 picks >= 0 over < 0. The link is
            // written whether or not the branch is taken.
            const bool link = (rt(w) & 0x1E) == 0x10;
            const bool taken = (rt(w) & 1) ? int32_t(s) >= 0 : int32_t(s) < 0;
            if (link) {
                setReg(31, currentPc_ + 8);
            }
            branch(taken, simm(w));
            break;
        }
        case 2:
            // J and JAL keep the top four bits of the jump's own address.
            nextPc_ = (currentPc_ & 0xF0000000) | ((w & 0x3FFFFFF) << 2);
            break;
        case 3:
            nextPc_ = (currentPc_ & 0xF0000000) | ((w & 0x3FFFFFF) << 2);
            setReg(31, currentPc_ + 8);
            break;
        case 4:
            branch(s == t, simm(w));
            break;
        case 5:
            branch(s != t, simm(w));
            break;
        case 6:
            branch(int32_t(s) <= 0, simm(w));
            break;
        case 7:
            branch(int32_t(s) > 0, simm(w));
            break;
        case 8:
        case 9:
            setReg(rt(w), s + uint32_t(simm(w)));
            break;
        case 10:
            setReg(rt(w), int32_t(s) < simm(w));
            break;
        case 11:
            setReg(rt(w), s < uint32_t(simm(w)));
            break;
        case 12:
            setReg(rt(w), s & zimm(w));
            break;
        case 13:
            setReg(rt(w), s | zimm(w));
            break;
        case 14:
            setReg(rt(w), s ^ zimm(w));
            break;
        case 15:
            setReg(rt(w), zimm(w) << 16);
            break;
        case 16:
            executeCop0(w);
            break;
        case 18:
            executeCop2(w, stop, stopped);
            break;
        // LWC2 writes the COP2 register at once, with no load delay, and only when the read
        // succeeded.
        case 50: {
            const uint32_t value = readMem(address, 4);
            if (!badAccess_) {
                writeCop2Data(rt(w), value);
            }
            break;
        }
        case 58:
            writeMem(address, 4, readCop2Data(rt(w)));
            break;
        case 32:
            load(rt(w), uint32_t(int32_t(int8_t(readMem(address, 1)))));
            break;
        case 33:
            load(rt(w), uint32_t(int32_t(int16_t(readMem(address, 2)))));
            break;
        case 35:
            load(rt(w), readMem(address, 4));
            break;
        case 36:
            load(rt(w), readMem(address, 1));
            break;
        case 37:
            load(rt(w), readMem(address, 2));
            break;
        case 34:
        case 38: {
            // For LWL at byte 1 the shift is 16: the low two bytes of the old value stay, and the
            // word's low two bytes fill the top. For LWR at byte 1 the top byte stays and word >>
            // 8 fills the rest; at byte 0 the whole register is replaced.
            const uint32_t word = readMem(address & ~3u, 4), p = address & 3;
            const uint32_t old = forwarded(rt(w));
            uint32_t merged;
            if ((w >> 26) == 34) {
                const uint32_t shift = 24 - 8 * p;
                merged = (old & ~(0xFFFFFFFFu << shift)) | (word << shift);
            } else {
                const uint32_t shift = 8 * p;
                merged = (old & (p ? ~(0xFFFFFFFFu >> shift) : 0)) | (word >> shift);
            }
            load(rt(w), merged);
            break;
        }
        case 40:
            writeMem(address, 1, t & 0xFF);
            break;
        case 41:
            writeMem(address, 2, t & 0xFFFF);
            break;
        case 43:
            writeMem(address, 4, t);
            break;
        case 42:
        case 46: {
            // Stores read the aligned word, replace some bytes and write it back. SWL at byte 0
            // keeps the upper three memory bytes and stores t >> 24. SWR at byte 2 keeps the low
            // two bytes and stores t << 16.
            const uint32_t word = readMem(address & ~3u, 4), p = address & 3;
            uint32_t merged;
            if ((w >> 26) == 42) {
                merged = (word & (p == 3 ? 0 : 0xFFFFFFFFu << (8 * (p + 1)))) | (t >> (24 - 8 * p));
            } else {
                merged = (word & (p ? 0xFFFFFFFFu >> (32 - 8 * p) : 0)) | (t << (8 * p));
            }
            writeMem(address & ~3u, 4, merged);
            break;
        }
        default:
            stop = Stop::Unknown;
            stopped = true;
            break;
    }
}
