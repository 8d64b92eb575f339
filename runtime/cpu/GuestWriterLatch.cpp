/*
 * Follows guest calls and returns from the block entries the executor reports, keeping a ring of
 * (entry, return address) frames whose depth keeps counting past the ring's size. enterBlock
 * treats a pc equal to the top frame's return address as a return, a pc equal to ra as a return
 * past deeper frames, and a pc reached through the JAL or JALR just before ra as a call. CallFrame
 * copies the whole latch and restores it on destruction.
 */
#include "cpu/GuestWriterLatch.h"

#include <algorithm>

namespace psx::cpu {
namespace {

constexpr std::uint32_t kOpcodeJal = 3;
constexpr std::uint32_t kFunctionJalr = 9;
// No return address is odd, so a cache holding this one never matches.
constexpr std::uint32_t kNoReturnAddress = 1;

}  // namespace

GuestWriterLatch::CallFrame::CallFrame(GuestWriterLatch& latch, std::uint32_t entry, std::uint32_t returnAddress)
    : latch_(latch), saved_(latch) {
    latch.push(entry, returnAddress);
}

GuestWriterLatch::CallFrame::~CallFrame() { latch_ = saved_; }

void GuestWriterLatch::reset() {
    depth = 0;
    currentBlock = 0;
    lastRa = kNoReturnAddress;
    lastRaInstruction = 0;
}

void GuestWriterLatch::push(std::uint32_t entry, std::uint32_t returnAddress) {
    // Once depth passes the ring's size, the oldest frames are overwritten.
    frames[depth % frames.size()] = {entry, returnAddress};
    ++depth;
}

// Search the frames below the top, newest first, for the one this pc returns
// from; popping it pops everything above it too.
void GuestWriterLatch::returnPastFrames(std::uint32_t pc) {
    // The search covers only frames below the top, and at most the ring's size minus one, so
    // overwritten slots are never read; at depth 3 it checks index 1, then 0.
    const std::uint64_t searched = std::min<std::uint64_t>(depth > 0 ? depth - 1 : 0, frames.size() - 1);
    for (std::uint64_t i = 1; i <= searched; ++i) {
        const std::uint64_t index = depth - 1 - i;
        if (frames[index % frames.size()].returnAddress == pc) {
            depth = index;
            return;
        }
    }
}

bool GuestWriterLatch::isCall(std::uint32_t pc, std::uint32_t ra, const std::uint32_t* registers,
                              std::uint32_t instructionBeforeRa) {
    // The instruction word is refreshed only when ra changes; after reset, lastRa is odd, so the
    // first call always refreshes it.
    if (ra != lastRa) {
        lastRa = ra;
        lastRaInstruction = instructionBeforeRa;
    }
    const std::uint32_t word = lastRaInstruction;
    const std::uint32_t opcode = word >> 26;
    if (opcode == kOpcodeJal) {
        // ra - 8 is the JAL itself, and its 26-bit field times 4 gives the target inside the
        // jump's segment: word 0x0C010000 targets 0x00040000, which matches pc 0x80040000 once the
        // top three bits are masked.
        const std::uint32_t target = ((ra - 8) & 0x10000000) | ((word & 0x03FFFFFF) << 2);
        return target == (pc & 0x1FFFFFFF);
    }
    // JALR is opcode 0 with function 9, and it counts as a call only when its rs register holds
    // this pc.
    return opcode == 0 && (word & 0x3F) == kFunctionJalr && registers[(word >> 21) & 31] == pc;
}

void GuestWriterLatch::enterBlock(std::uint32_t pc, std::uint32_t ra, const std::uint32_t* registers,
                                  std::uint32_t instructionBeforeRa) {
    currentBlock = pc;
    if (depth > 0 && pc == top().returnAddress) {
        --depth;
        return;
    }
    if (pc == ra) {
        returnPastFrames(pc);
        return;
    }
    if (!isCall(pc, ra, registers, instructionBeforeRa)) {
        return;
    }
    // Re-entering the same call with the same return address does not push a second frame.
    if (depth > 0 && top().entry == pc && top().returnAddress == ra) {
        return;
    }
    push(pc, ra);
}

}  // namespace psx::cpu
