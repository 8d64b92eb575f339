/*
 * Runs pieces of the title's guest code inside a sandbox that puts the machine back when it is
 * destroyed. The constructor snapshots registers, COP0, the HLE interrupt flag and call
 * attribution, arms the write rollback and opens a host-packet scope, while gte_ saves the GTE and
 * a discard-mode journal is scoped onto the core. run, dispatch, resumeTo and dispatchTo all
 * funnel into call, which loads arguments, runs execute under a fixed budget, and turns an
 * unfinished run or a journaled side effect into a warning, the stopped() text and a refusal
 * finding. writeVertex and writeCopy also note each written word's unrounded place.
 */
#include "psx/present/redraw/GuestRedraw.h"

#include <algorithm>
#include <optional>
#include <string>

#include "cpu/ExecutionControl.h"
#include "cpu/NativeDispatcher.h"
#include "cpu/guest_call.h"
#include "keplin/fatal.h"
#include "keplin/log.h"
#include "psx/core/Core.h"
#include "psx/frame/FramePresenter.h"
#include "psx/gte/ProjectedVertex.h"
#include "psx/hle/Hle.h"
#include "psx/present/owners/OwnerFinding.h"
#include "psx/present/owners/OwnerJournal.h"
#include "psx/present/record/RecordEntry.h"

namespace psx::present {
namespace {

constinit const keplin::Channel kRedrawChannel{"redraw"};

// One second of the console's CPU: a re-run that needs more is stuck.
constexpr std::uint64_t kRedrawBudget = 33'868'800;
// Argument i goes to register 4 + i, so the first lands in register 4 (a0 under the MIPS
// convention).
constexpr unsigned kFirstArgument = 4;
// Caps how many return addresses from the journal's caller stack a discard report prints.
constexpr std::size_t kReportedCallers = 6;

using psx::cpu::ExecutableWriteSource;
using psx::cpu::ExecutionResult;

// x fills the low halfword with its upper bits dropped, and y the high one: x = -1, y = 2 gives
// 0x0002FFFF.
std::uint32_t packedPair(std::int32_t x, std::int32_t y) {
    return (static_cast<std::uint32_t>(y) << 16) | (static_cast<std::uint32_t>(x) & 0xFFFF);
}

}  // namespace

// Members initialize in declaration order, so gte_ saves the GTE and journalScope_ binds journal_
// to the core before the body takes its snapshots.
GuestRedraw::GuestRedraw(Core& core)
    : core_(core),
      gte_(core.gte),
      callAttribution_(core.callAttribution),
      journal_(psx::cpu::SideEffectMode::discarded),
      journalScope_(core, journal_) {
    std::copy_n(core.registers.begin(), kSavedRegisters, registers_.begin());
    cop0_ = core.cop0;
    // Without attached devices the flag is neither saved nor restored.
    if (core.devices.attached()) {
        criticalSection_ = core.devices.hle->interruptsEnabled;
    }
    core.writeRollback.arm();
    packets_ = core.hostPackets.open();
}

// Host packets close before guest RAM rolls back; after the body, members die in reverse
// declaration order, so journalScope_ ends before journal_ and gte_ restores the GTE last.
GuestRedraw::~GuestRedraw() {
    core_.hostPackets.close(packets_);
    core_.writeRollback.rollBack();
    std::copy_n(registers_.begin(), kSavedRegisters, core_.registers.begin());
    core_.cop0 = cop0_;
    if (core_.devices.attached()) {
        core_.devices.hle->interruptsEnabled = criticalSection_;
    }
    core_.callAttribution = callAttribution_;
}

bool GuestRedraw::run(std::uint32_t entry, std::span<const std::uint32_t> args) { return call(Call::run, entry, args); }

bool GuestRedraw::dispatch(std::uint32_t entry, std::span<const std::uint32_t> args) {
    return call(Call::dispatch, entry, args);
}

// sp and ra are put back after the piece, so stopping at `stop` partway through the routine does
// not leave them as the routine's middle had them.
bool GuestRedraw::resumeTo(std::uint32_t entry, std::uint32_t at, std::uint32_t stop) {
    const std::uint32_t sp = core_.gpr(Core::kRegSp);
    const std::uint32_t ra = core_.gpr(Core::kRegRa);
    const bool returned = call(Call::resume, entry, {}, at, stop);
    core_.gpr(Core::kRegSp) = sp;
    core_.gpr(Core::kRegRa) = ra;
    return returned;
}

// Runs the routine as a chain of resume pieces with host actions in the gaps, ending at the first
// piece that fails. Skips {stop A} and {stop B, resumeAt C} with final stop S give pieces entry to
// A, action, ra to B, action, C to S; sp and ra are restored only at the end, since a resumeAt of
// 0 reads the ra the previous piece left.
bool GuestRedraw::dispatchTo(std::uint32_t entry, std::uint32_t stop, std::span<const std::uint32_t> args,
                             std::span<const Skip> skips) {
    const std::uint32_t sp = core_.gpr(Core::kRegSp);
    const std::uint32_t ra = core_.gpr(Core::kRegRa);
    // Only the first piece takes the arguments, and it starts at the entry because `at` is 0.
    bool returned = call(Call::resume, entry, args, 0, skips.empty() ? stop : skips.front().stop);
    for (std::size_t i = 0; returned && i < skips.size(); ++i) {
        if (skips[i].action) {
            skips[i].action();
        }
        // ra is read after the action, so an action that changes ra also moves where the next
        // piece starts.
        const std::uint32_t at = skips[i].resumeAt != 0 ? skips[i].resumeAt : core_.gpr(Core::kRegRa);
        const std::uint32_t next = i + 1 < skips.size() ? skips[i + 1].stop : stop;
        returned = call(Call::resume, entry, {}, at, next);
    }
    core_.gpr(Core::kRegSp) = sp;
    core_.gpr(Core::kRegRa) = ra;
    return returned;
}

// Only failures set stopped_, so after a failure it keeps that text through later successful
// calls.
bool GuestRedraw::call(Call kind, std::uint32_t entry, std::span<const std::uint32_t> args, std::uint32_t at,
                       std::uint32_t stop) {
    for (std::size_t i = 0; i < args.size(); ++i) {
        core_.gpr(kFirstArgument + static_cast<unsigned>(i)) = args[i];
    }
    std::optional<ExecutionResult> result;
    {
        // The inner block confines the Unsuspendable guard to the run, ending it before any report
        // or refusal.
        psx::cpu::ExecutionControl::Unsuspendable unsuspendable(core_.executionControl(),
                                                                {kRedrawBudget, kRedrawBudget});
        // Only DiscardedRunTouchedDevice is caught, leaving result empty; any other exception
        // propagates out of call.
        try {
            result = execute(kind, entry, at, stop);
        } catch (const psx::cpu::DiscardedRunTouchedDevice&) {
            // The journal recorded what stopped the run; it is reported below.
        }
    }
    // A run that ended without returning, for instance out of budget, is refused at the pc where
    // it ended.
    if (result && !result->returned()) {
        stopped_ = fmt::format("the redraw of 0x{:08X} stopped: {} at 0x{:08X}", entry,
                               psx::cpu::executionExitName(result->reason), result->pc);
        keplin::warn(kRedrawChannel, "{}", stopped_);
        refuse(entry, result->pc);
        return false;
    }
    // Reached when execute threw, or when it returned while the journal holds a stop; the refusal
    // then names the side effect's address rather than a pc.
    if (const std::optional<psx::cpu::SideEffect>& stopped = journal_.discardStop()) {
        std::string callers;
        const std::span<const std::uint32_t> stack = journal_.discardStopCallers();
        for (std::uint32_t caller : stack.first(std::min(stack.size(), kReportedCallers))) {
            callers += fmt::format(" 0x{:08X}", caller);
        }
        stopped_ =
            fmt::format("the redraw of 0x{:08X} reached {} (stopped at pc 0x{:08X}, ra 0x{:08X}; returns{})", entry,
                        psx::cpu::describeSideEffect(*stopped), core_.pc(), core_.gpr(Core::kRegRa), callers);
        keplin::warn(kRedrawChannel, "{}", stopped_);
        refuse(entry, stopped->address);
        return false;
    }
    return true;
}

// A resume piece starts at `at`, or at the entry when `at` is 0, and ends on reaching `stop`.
ExecutionResult GuestRedraw::execute(Call kind, std::uint32_t entry, std::uint32_t at, std::uint32_t stop) {
    const psx::cpu::ExecutionBudget budget{kRedrawBudget, kRedrawBudget};
    switch (kind) {
        case Call::run:
            return psx::cpu::callOriginal(core_, entry, budget);
        case Call::dispatch:
            return psx::cpu::dispatchGuest(core_, entry, budget, "redraw");
        case Call::resume:
            return psx::cpu::resumeGuestToReturn(core_, {entry, stop}, at != 0 ? at : entry, budget);
    }
    // Only a Call value outside the three enumerators gets here; the fault result is then reported
    // by call like any other stop.
    return {psx::cpu::ExecutionExitReason::fault, entry, 0, "unknown redraw call"};
}

// Records nothing without an attached presentation; otherwise journals a ReplayRefused finding
// carrying the entry and the stopping address, fenced at the frame presenter's current fence.
void GuestRedraw::refuse(std::uint32_t entry, std::uint32_t packet) {
    if (!core_.presentation.attached()) {
        return;
    }
    OwnerFinding finding;
    finding.reason = OwnerReason::ReplayRefused;
    finding.entry = entry;
    finding.packet = packet;
    core_.presentation.ownerJournal->record(core_, finding, false, core_.presentation.framePresenter->fence());
}

// The width helpers write as mapped stores, the same source EmitMemory uses for guest stores.
void GuestRedraw::writeWord(std::uint32_t address, std::uint32_t value) {
    core_.mem_w32(address, value, ExecutableWriteSource::mapped_store);
}

void GuestRedraw::writeHalf(std::uint32_t address, std::uint16_t value) {
    core_.mem_w16(address, value, ExecutableWriteSource::mapped_store);
}

void GuestRedraw::writeByte(std::uint32_t address, std::uint8_t value) {
    core_.mem_w8(address, value, ExecutableWriteSource::mapped_store);
}

std::uint32_t GuestRedraw::placeOrigin() const { return core_.nativeOverrides.top(); }

// The word takes the packed screen position, and the note keyed by address and that value keeps
// the unrounded x, y, depth, f and w plus the current native-override origin.
void GuestRedraw::writeVertex(std::uint32_t address, const psx::gte::ProjectedVertex& vertex) {
    writeWord(address, vertex.sxy);
    core_.vertexPlaces.note(address, vertex.sxy,
                            {vertex.x, vertex.y, vertex.depth, vertex.f, vertex.w, placeOrigin(), {}});
}

// Fills the three words after `address`, leaving that word itself as it is: source at +4,
// destination at +8, size at +12. srcX 10 with srcSubX 0.25 stores 10 in the low halfword and
// notes 10.25, with depth, f and w zero.
void GuestRedraw::writeCopy(std::uint32_t address, const VramCopy& copy) {
    const struct {
        std::int32_t x, y;
        float subX, subY;
    } pairs[] = {{copy.srcX, copy.srcY, copy.srcSubX, copy.srcSubY},
                 {copy.dstX, copy.dstY, copy.dstSubX, copy.dstSubY},
                 {copy.width, copy.height, copy.sizeSubX, copy.sizeSubY}};
    std::uint32_t word = address + 4;
    for (const auto& pair : pairs) {
        const std::uint32_t value = packedPair(pair.x, pair.y);
        writeWord(word, value);
        core_.vertexPlaces.note(word, value,
                                {static_cast<float>(pair.x) + pair.subX,
                                 static_cast<float>(pair.y) + pair.subY,
                                 0,
                                 0,
                                 0,
                                 placeOrigin(),
                                 {}});
        word += 4;
    }
}

void GuestRedraw::keep(std::uint32_t address, std::uint32_t length) { core_.keepStores({address, length}); }

void GuestRedraw::keepNothing() { core_.writeRollback.keepNothing(); }

// A callee classified as plain guest code is fatal, as withholding it would skip guest code
// instead of a host service; the rest go to the journal to withhold.
void GuestRedraw::applied(std::span<const std::uint32_t> callees) {
    for (std::uint32_t callee : callees) {
        if (core_.nativeDispatcher().classify(callee) == psx::cpu::kPlainGuestCode) {
            keplin::fatal(kRedrawChannel, "applied callee 0x{:08X} is guest code, not a host service", callee);
        }
    }
    journal_.withhold(callees);
}

}  // namespace psx::present
