// The executor's side of the recompiler's callbacks: every block entry, every
// guest load and store, every COP2 instruction, and the register copies
// around each segment.
#include <optional>

#include "cpu/MipsrecExecutorImpl.h"
#include "cpu/NativeDispatcher.h"
#include "cpu/SideEffectJournal.h"
#include "cpu/log_channels.h"
#include "keplin/fatal.h"
#include "keplin/log.h"
#include "psx/core/Core.h"
#include "psx/frame/Timing.h"
#include "psx/hle/gpr.h"

namespace psx::cpu {
namespace {

// Physical half-open range of device registers; an access inside it makes commitDeviceClock charge
// the pending instructions before the access happens.
constexpr std::uint32_t kDeviceRegistersBegin = 0x1F801000;
constexpr std::uint32_t kDeviceRegistersEnd = 0x1F803000;
using namespace psx::hle::gpr;

// Field extractors: the opcode is bits 26-31, rs is bits 21-25, rt is bits 16-20 and rd is bits
// 11-15.
constexpr std::uint32_t opcodeOf(std::uint32_t instruction) { return instruction >> 26; }
constexpr unsigned rsOf(std::uint32_t instruction) { return (instruction >> 21) & 31; }
constexpr unsigned rtOf(std::uint32_t instruction) { return (instruction >> 16) & 31; }
constexpr unsigned rdOf(std::uint32_t instruction) { return (instruction >> 11) & 31; }

enum Opcode : std::uint32_t {
    kCop2 = 0x12,
    kUnalignedLoad = 0x1B,
    kLb = 32,
    kLh = 33,
    kLwl = 34,
    kLw = 35,
    kLbu = 36,
    kLhu = 37,
    kLwr = 38,
    kSw = 43,
    kSwc2 = 58,
};

// COP2 move kinds as they appear in the rs field: MFC2 and CFC2 write a GPR, and CTC2 writes a GTE
// control register.
enum Cop2Move : unsigned {
    kMfc2 = 0,
    kCfc2 = 2,
    kCtc2 = 6
};

// GTE data registers 12-15 hold screen XY, and importGteRegisters mirrors 15 from 14; control
// register 7 is the one whose CTC2 ends the current face in placeFromTransfer.
constexpr unsigned kFirstScreenXy = 12;
constexpr unsigned kLastScreenXy = 15;
constexpr unsigned kTrz = 7;

bool isScreenXy(unsigned r) { return r >= kFirstScreenXy && r <= kLastScreenXy; }

// A screen-XY word as the float vertex it rounds: x in bits 0-10, y in
// bits 16-26, each sign-extended from 11 bits.
float screenCoordinate(std::uint32_t bits) {
    // Example: a field of 0x7FF is at least 0x400, so it becomes 0x7FF - 0x800 = -1, while 0x3FF
    // stays 1023.
    const auto field = static_cast<std::int32_t>(bits & 0x7FF);
    return static_cast<float>(field >= 0x400 ? field - 0x800 : field);
}

}  // namespace

// Callbacks that get only the state recover the Impl from the recompiler's context pointer, which
// must point at this Impl.
MipsrecExecutor::Impl& MipsrecExecutor::Impl::of(mipsrec_state* state) {
    return *static_cast<Impl*>(mipsrec_get_context(state));
}

[[noreturn]] void MipsrecExecutor::Impl::outsideExecute() {
    keplin::fatal(channel::kExecutor, "Mipsrec callback reached outside mipsrec_execute");
}

// ---- block boundary and fallback admission --------------------------------

int MipsrecExecutor::Impl::blockBoundary(mipsrec_state*, std::uint32_t pc, std::uint32_t*, void* opaque) {
    // Latch and reach tracking run for every block, even before the check that a run is active.
    Impl& self = *static_cast<Impl*>(opaque);
    self.currentBlockPc = pc;
    self.feedWriterLatch(pc);
    if (self.functionReach) {
        self.functionReach->observe(pc);
    }
    if (self.active == nullptr) {
        outsideExecute();
    }
    BoundaryContext& context = *self.active;
    // Stop priority: reaching stopAt ends the call as a guest return. Otherwise a one-shot skip
    // consumes itself and lets pending work wait one block. Otherwise deliverable pending work
    // stops the segment.
    if (context.stopAt && pc == *context.stopAt) {
        context.stopKind = BoundaryStop::guest_return;
    } else if (context.skipPendingWorkOnce) {
        context.skipPendingWorkOnce = false;
    } else if (self.pendingWorkDeliverable()) {
        context.stopKind = BoundaryStop::pending_work;
    }
    if (context.stopKind == BoundaryStop::none) {
        // With no other stop, the block runs (return 0) unless host work is being served and the
        // dispatcher classifies pc as non-zero; in that case the segment stops for host dispatch.
        if (!context.serveHostWork || self.core.nativeDispatcher().classify(pc) == 0) {
            return 0;
        }
        context.stopKind = BoundaryStop::host_dispatch;
    }
    // Every stop records the pc where it happened and returns 1.
    context.stopPc = pc;
    return 1;
}

// The instruction before ra is read only when ra changed and lies in RAM.
void MipsrecExecutor::Impl::feedWriterLatch(std::uint32_t pc) {
    const std::uint32_t* registers = mipsrec_get_registers(state)->gpr;
    const std::uint32_t ra = registers[kRa];
    GuestWriterLatch& latch = core.writerLatch;
    std::uint32_t instruction = 0;
    // The read is skipped when ra is unchanged since the last block. Example: ra 0x80010008 gives
    // 0x80010000, which has no bits under mask 0x1F800000, so that word is read; ra 0xBFC00008
    // masks to non-zero and leaves instruction at 0.
    if (ra != latch.lastRa && ((ra - 8) & 0x1F800000) == 0) {
        instruction = core.mem_r32(ra - 8);
    }
    // The latch gets every block; instruction stays 0 when the read was skipped.
    latch.enterBlock(pc, ra, registers, instruction);
}

int MipsrecExecutor::Impl::fallbackAdmission(mipsrec_state*, const mipsrec_fallback_event* event, void* opaque) {
    Impl& self = *static_cast<Impl*>(opaque);
    if (self.active == nullptr) {
        outsideExecute();
    }
    BoundaryContext& context = *self.active;
    // Load-delay hazards are always admitted and do not count against the limit.
    if (event->reason == FALLBACK_LOAD_DELAY_HAZARD) {
        return 0;
    }
    // Other fallbacks are admitted until policy.limit is used up. Example: with a limit of 2, the
    // first two are admitted and the third is refused, with its pc and reason recorded.
    if (context.admittedBlocks < context.policy.limit) {
        ++context.admittedBlocks;
        return 0;
    }
    context.refusedPc = event->pc;
    context.refusedReason = event->reason;
    // A non-zero return refuses the fallback.
    return 1;
}

// Accepts and ignores the recompiler's RAM enable toggle.
void MipsrecExecutor::Impl::enableRam(mipsrec_state*, bool) {}

// ---- memory ---------------------------------------------------------------

// A device register read or written mid-segment sees the current time: the
// instructions run since the segment began (or the last commit) go first.
void MipsrecExecutor::Impl::commitDeviceClock(std::uint32_t address) {
    // Every memory callback is counted, even accesses outside the device window.
    ++counters.memoryCallbacks;
    // The mask drops the top three bits, so 0xBF801070 and 0x1F801070 both fall inside the window.
    const std::uint32_t physical = address & 0x1FFFFFFF;
    if (physical < kDeviceRegistersBegin || physical >= kDeviceRegistersEnd || !core.devices.attached()) {
        return;
    }
    if (core.sideEffectJournal != nullptr && core.sideEffectJournal->withholdsGuestTime()) {
        return;
    }
    // fresh is the number of instructions the ledger has not yet committed up to now; zero skips
    // both the tick advance and the commit counters.
    const std::uint32_t fresh = clockLedger.commitThrough(executedInstructions());
    if (fresh == 0) {
        return;
    }
    ++counters.deviceClockCommits;
    counters.deviceClockCommitInstructions += fresh;
    core.devices.timing->advanceGuestInstructionTicks(fresh);
}

// Byte and halfword stores never touch vertex places; of the store callbacks, only storeWord
// records one.
void MipsrecExecutor::Impl::storeByte(mipsrec_state* state, std::uint32_t, void*, std::uint32_t address,
                                      std::uint8_t value) {
    Impl& self = of(state);
    self.commitDeviceClock(address);
    self.core.mem_w8(address, value, ExecutableWriteSource::cpu);
}

void MipsrecExecutor::Impl::storeHalf(mipsrec_state* state, std::uint32_t, void*, std::uint32_t address,
                                      std::uint16_t value) {
    Impl& self = of(state);
    self.commitDeviceClock(address);
    self.core.mem_w16(address, value, ExecutableWriteSource::cpu);
}

void MipsrecExecutor::Impl::storeWord(mipsrec_state* state, std::uint32_t instruction, void*, std::uint32_t address,
                                      std::uint32_t value) {
    Impl& self = of(state);
    self.commitDeviceClock(address);
    self.core.mem_w32(address, value, ExecutableWriteSource::cpu);
    // Placement is noted after the write, and it gets the instruction so storedPlace can tell SW
    // from SWC2.
    self.storedPlace(instruction, address, value);
}

// Writes a full word like storeWord, but records no vertex place.
void MipsrecExecutor::Impl::storeUnalignedWord(mipsrec_state* state, std::uint32_t, void*, std::uint32_t address,
                                               std::uint32_t value) {
    Impl& self = of(state);
    self.commitDeviceClock(address);
    self.core.mem_w32(address, value, ExecutableWriteSource::cpu);
}

std::uint8_t MipsrecExecutor::Impl::loadByte(mipsrec_state* state, std::uint32_t instruction, void*,
                                             std::uint32_t address) {
    Impl& self = of(state);
    self.commitDeviceClock(address);
    // The value goes through loadedPlace before it is returned, so narrow loads can drop the place
    // held by rt.
    const auto value = static_cast<std::uint8_t>(self.core.mem_r8(address));
    self.loadedPlace(instruction, address, value);
    return value;
}

std::uint16_t MipsrecExecutor::Impl::loadHalf(mipsrec_state* state, std::uint32_t instruction, void*,
                                              std::uint32_t address) {
    Impl& self = of(state);
    self.commitDeviceClock(address);
    const auto value = static_cast<std::uint16_t>(self.core.mem_r16(address));
    self.loadedPlace(instruction, address, value);
    return value;
}

std::uint32_t MipsrecExecutor::Impl::loadWord(mipsrec_state* state, std::uint32_t instruction, void*,
                                              std::uint32_t address) {
    Impl& self = of(state);
    self.commitDeviceClock(address);
    const std::uint32_t value = self.core.mem_r32(address);
    self.loadedPlace(instruction, address, value);
    return value;
}

// Callbacks in the recompiler's slot order; loadWord fills two slots, and loadedPlace tells loads
// apart by their opcode rather than by slot.
const mipsrec_map_callbacks MipsrecExecutor::Impl::kMemoryOps{
    &storeByte, &storeHalf, &storeWord, &loadByte, &loadHalf, &loadWord, &loadWord, &storeUnalignedWord,
};

// ---- registers ------------------------------------------------------------

void MipsrecExecutor::Impl::copyCoreToMipsrec() {
    // GPRs 0-31 are copied directly, HI and LO move from Core's slots into the recompiler's REG_HI
    // and REG_LO indices, and then COP0 and the GTE follow.
    mipsrec_registers& r = *mipsrec_get_registers(state);
    std::copy_n(core.registers.begin(), 32, r.gpr);
    r.gpr[REG_HI] = core.registers[Core::kRegHi];
    r.gpr[REG_LO] = core.registers[Core::kRegLo];
    std::copy(core.cop0.begin(), core.cop0.end(), r.cp0);
    exportGteRegisters();
}

void MipsrecExecutor::Impl::copyMipsrecToCore(std::uint32_t pc) {
    const mipsrec_registers& r = *mipsrec_get_registers(state);
    std::copy_n(r.gpr, 32, core.registers.begin());
    // Register 0 is forced to zero, whatever the recompiler left there.
    core.registers[0] = 0;
    core.registers[Core::kRegHi] = r.gpr[REG_HI];
    core.registers[Core::kRegLo] = r.gpr[REG_LO];
    // pc comes from the caller, not from the recompiler's register block.
    core.pc() = pc;
    std::copy_n(r.cp0, core.cop0.size(), core.cop0.begin());
    importGteRegisters();
}

void MipsrecExecutor::Impl::exportGteRegisters() {
    mipsrec_registers& r = *mipsrec_get_registers(state);
    // bind() is called before saveRaw. The raw block's first 32 words are data registers and the
    // next 32 are control registers.
    core.gte.bind();
    const GteRawState raw = core.gte.saveRaw();
    std::copy_n(raw.registers.begin(), 32, r.cp2d);
    std::copy_n(raw.registers.begin() + 32, 32, r.cp2c);
}

// The recompiler's GTE registers into the bridge. A screen-XY register the
// guest rewrote loses its precise vertex; one it left alone keeps it.
void MipsrecExecutor::Impl::importGteRegisters() {
    const mipsrec_registers& r = *mipsrec_get_registers(state);
    core.gte.bind();
    // The bridge's current words are read first, so each screen XY can be compared before r.cp2d
    // overwrites them.
    GteRawState raw = core.gte.saveRaw();
    // Only registers 12-14 are checked, refreshing fifo entries 0-2; register 15 is afterwards
    // overwritten from 14.
    for (unsigned reg = kFirstScreenXy; reg < kLastScreenXy; ++reg) {
        const std::uint32_t word = r.cp2d[reg];
        if (word != raw.registers[reg]) {
            // A changed word becomes an integer-valued vertex with its other three fields zero.
            // Example: word 0x07FF0010 gives x 16 and y -1.
            raw.fifo[reg - kFirstScreenXy] = {screenCoordinate(word), screenCoordinate(word >> 16), 0, 0, 0};
        }
    }
    std::copy_n(r.cp2d, 32, raw.registers.begin());
    std::copy_n(r.cp2c, 32, raw.registers.begin() + 32);
    raw.registers[kLastScreenXy] = raw.registers[kLastScreenXy - 1];
    // The flag is taken from control register 31.
    raw.flag = r.cp2c[31];
    core.gte.restoreRaw(raw);
}

// ---- coprocessor 2 ----------------------------------------------------------

void MipsrecExecutor::Impl::cop2Operation(mipsrec_state* state, std::uint32_t instruction) {
    // Import, execute, export: the GTE computes from the recompiler's latest values, and the
    // recompiler then sees the results and the flag.
    Impl& self = of(state);
    self.importGteRegisters();
    self.core.gte.execute(instruction);
    self.exportGteRegisters();
}

void MipsrecExecutor::Impl::cop2Transfer(mipsrec_state* state, std::uint32_t instruction, std::uint32_t value) {
    // Only opcode 0x12 feeds vertex places; any other transfer that reaches this callback is
    // ignored here.
    if (opcodeOf(instruction) == kCop2) {
        of(state).placeFromTransfer(instruction, value);
    }
}

// ---- vertex places ----------------------------------------------------------

void MipsrecExecutor::Impl::placeFromTransfer(std::uint32_t instruction, std::uint32_t value) {
    VertexPlaces& places = core.vertexPlaces;
    const unsigned rt = rtOf(instruction);
    const unsigned move = rsOf(instruction);
    // A CTC2 into register 7 closes the face even when tracking is off. Depth correction comes
    // from rt's carried place only if tracking is on and rt still carries exactly this value;
    // otherwise it is a default DepthCorrection.
    if (move == kCtc2 && rdOf(instruction) == kTrz) {
        const bool carriesThis = places.tracking() && places.carries(rt) && places.carried(rt).value == value;
        core.gte.setDepthCorrection(carriesThis ? places.carried(rt).place.carried : DepthCorrection{});
        places.endFace();
        return;
    }
    if (!places.tracking()) {
        return;
    }
    const unsigned rd = rdOf(instruction);
    if (move == kMfc2 && isScreenXy(rd)) {
        // The projected slot is rd minus 12, with 15 folded onto 14: rd 13 reads slot 1 and rd 15
        // reads slot 2.
        const psx::gte::ProjectedVertex vertex = core.gte.projected(std::min(rd, kLastScreenXy - 1) - kFirstScreenXy);
        // rt carries the place only while the moved word equals the projected vertex; a mismatch
        // drops any place rt had.
        if (vertex.sxy == value) {
            places.carry(rt, value, NotedPlace::fromProjected(vertex, core.writerLatch.function()));
        } else {
            places.drop(rt);
        }
        return;
    }
    // Any other MFC2, or a CFC2, overwrites rt with a value no place describes, so its place is
    // dropped; moves into the GTE leave rt alone.
    if (move == kMfc2 || move == kCfc2) {
        places.drop(rt);
    }
}

void MipsrecExecutor::Impl::storedPlace(std::uint32_t instruction, std::uint32_t address, std::uint32_t value) {
    VertexPlaces& places = core.vertexPlaces;
    if (!places.tracking()) {
        return;
    }
    const unsigned rt = rtOf(instruction);
    switch (opcodeOf(instruction)) {
        // An SWC2 of screen XY notes the address only when the stored word equals the projected
        // vertex, folding 15 onto slot 2 as MFC2 does.
        case kSwc2:
            if (isScreenXy(rt)) {
                const psx::gte::ProjectedVertex vertex =
                    core.gte.projected(std::min(rt, kLastScreenXy - 1) - kFirstScreenXy);
                if (vertex.sxy == value) {
                    places.note(address, value, NotedPlace::fromProjected(vertex, core.writerLatch.function()));
                }
            }
            return;
        case kSw:
            // A plain SW notes a place only when rt still carries exactly the stored value.
            if (places.carries(rt) && places.carried(rt).value == value) {
                const NotedPlace& place = places.carried(rt).place;
                const std::uint32_t face = places.faceFunction();
                // The in-face form applies only when rt was loaded, a face function is set
                // (non-zero), and that function equals the place's writer.
                const bool inFace = places.loaded(rt) && face != 0 && face == place.writer;
                places.note(address, value, inFace ? places.inFace(place) : place);
            }
            return;
        default:
            return;
    }
}

void MipsrecExecutor::Impl::loadedPlace(std::uint32_t instruction, std::uint32_t address, std::uint32_t value) {
    VertexPlaces& places = core.vertexPlaces;
    if (!places.tracking()) {
        return;
    }
    const unsigned rt = rtOf(instruction);
    switch (opcodeOf(instruction)) {
        // Byte, halfword and partial-word loads overwrite rt with something no place describes, so
        // its place is dropped.
        case kLb:
        case kLh:
        case kLwl:
        case kLbu:
        case kLhu:
        case kLwr:
        case kUnalignedLoad:
            places.drop(rt);
            return;
        case kLw: {
            // The bit of the load filter at index (rt XOR instruction) & 31 decides whether the
            // load is recorded for the current face; this happens even for rt 0.
            if ((places.loadFilter() >> ((rt ^ instruction) & 31)) & 1) {
                places.faceLoaded({core.writerLatch.function(), instruction, value});
            }
            // Register 0 never carries a place, so nothing more is tracked for it.
            if (rt == 0) {
                return;
            }
            // An address counts as noted only if it maps to a word index, the tables exist, and
            // that word was placed.
            const std::optional<unsigned> word = VertexPlaces::index(address);
            const bool noted = word && places.tablesExist() && places.placed(*word);
            // rt takes the place stored at the address if it already carries one or the address
            // was noted; otherwise rt is left untouched.
            if (places.carries(rt) || noted) {
                places.loadedPlaced(rt, places.at(address, value), value);
            }
            return;
        }
        default:
            return;
    }
}

}  // namespace psx::cpu
