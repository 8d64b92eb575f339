// The kernel's interrupt path, served natively: the SysEnqIntRP chain, owed
// DMA callbacks, the CD library's completions and the custom exception exit,
// each guest routine run as a nested guest call in interrupt context.
#include <algorithm>
#include <span>

#include "cpu/ExecutionBudget.h"
#include "cpu/ImageCatalog.h"
#include "cpu/execution.h"
#include "cpu/guest_call.h"
#include "keplin/fatal.h"
#include "keplin/log.h"
#include "psx/cd/Cd.h"
#include "psx/cd/OwedCompletionHold.h"
#include "psx/cd/StockLibcd.h"
#include "psx/core/Core.h"
#include "psx/core/DmaCallbackRegistry.h"
#include "psx/core/log_channels.h"
#include "psx/hle/Hle.h"
#include "psx/hle/StockDmaCallbacks.h"
#include "psx/hle/bios_interrupt.h"
#include "psx/hle/gpr.h"
#include "psx/hle/log_channels.h"

namespace {

using namespace psx::hle::gpr;

// Channels 0 to 6 are scanned; bit n of dma.owed marks channel n.
constexpr unsigned kDmaChannels = 7;
constexpr unsigned kDeclineReportEvery = 200000;
constexpr unsigned kDeclineReportLimit = 6;
constexpr int kCdPollEnded = 3;  // the CD library's callback run did not end normally

// Sets a flag for the life of a scope, also when a guest run unwinds through it.
class ActiveScope {
public:
    // Sets the flag to 1 and later to 0 without saving an earlier value, so two live scopes on one
    // flag do not nest.
    explicit ActiveScope(std::uint32_t& flag) : flag_(flag) { flag_ = 1; }
    ~ActiveScope() { flag_ = 0; }
    ActiveScope(const ActiveScope&) = delete;
    ActiveScope& operator=(const ActiveScope&) = delete;

private:
    std::uint32_t& flag_;
};

// The nested call runs with the budget of the current turn.
psx::cpu::ExecutionResult runNested(Core& core, unsigned routine, std::span<const unsigned> arguments) {
    return psx::cpu::dispatchGuestWithArguments(core, routine, arguments, psx::cpu::ExecutionBudget::currentTurn(core));
}

// A routine the chain is about to run that lies in no loaded code image is
// reported; it still runs.
void reportUnloaded(Core& core, unsigned elem, const char* role, unsigned routine, unsigned slot) {
    // Only logs: a routine outside every catalogued image still runs, and the element's first word
    // is printed as its mask.
    if (core.imageCatalog().resolve(routine)) {
        return;
    }
    keplin::error(psx::channel::kIrq,
                  "interrupt element 0x{:08X} has {} 0x{:08X} at [0x{:08X}] in no loaded code image; mask=0x{:08X}",
                  elem, role, routine, slot, core.mem_r32(elem));
}

}  // namespace

// Saves the whole register file and whether an interrupt was already in progress. Only the
// outermost scope moves sp and ra to the exception stack, so a nested scope keeps the stack
// already in use.
Hle::InterruptScope::InterruptScope(Hle& hle, Core& core)
    : hle_(hle), core_(core), registers_(core.registers), wasInInterrupt_(hle.inInterrupt != 0) {
    hle_.inInterrupt = 1;
    if (!wasInInterrupt_) {
        enterExceptionStack(core_);
    }
}

// Restores inInterrupt to its earlier value and every register, v0 included, so guest routines run
// inside leave the interrupted program's registers as they were.
Hle::InterruptScope::~InterruptScope() {
    hle_.inInterrupt = wasInInterrupt_ ? 1 : 0;
    core_.registers = registers_;
}

void Hle::enterExceptionStack(Core& core) {
    core.gpr(kSp) = kExceptionStackTop;
    core.gpr(kRa) = kInterruptReturn;
}

// ---- the chain -----------------------------------------------------------

void Hle::irqEnq(unsigned prio, unsigned elem) {
    // A null element is ignored.
    if (elem == 0) {
        return;
    }
    // Removing the element first makes a repeat enqueue move it to its new priority instead of
    // adding a second entry.
    irqDeq(elem);
    if (chainCount >= kIrqChainMax) {
        keplin::warn(psx::channel::kIrq,
                     "interrupt chain full ({}) — dropping elem 0x{:08X}. Raise IRQ_CHAIN_MAX; a silently dropped "
                     "handler is an interrupt that never gets serviced.",
                     kIrqChainMax, elem);
        return;
    }
    const auto count = static_cast<unsigned>(chainCount);
    const auto first = chainPriorities.begin();
    // upper_bound puts the element after every entry of equal priority, so equal priorities keep
    // enqueue order; e.g. priorities [0,1,1,2] with a new 1 insert at index 3.
    const auto place = static_cast<unsigned>(std::upper_bound(first, first + count, prio) - first);
    // Elements and priorities shift by the same amount so their indices stay paired.
    std::copy_backward(chainElements.begin() + place, chainElements.begin() + count, chainElements.begin() + count + 1);
    std::copy_backward(first + place, first + count, first + count + 1);
    chainElements[place] = elem;
    chainPriorities[place] = prio;
    ++chainCount;
    keplin::info(psx::channel::kIrq, "registered interrupt element 0x{:08X} prio={} (chain now {})", elem, prio,
                 chainCount);
}

void Hle::irqDeq(unsigned elem) {
    const auto count = static_cast<unsigned>(chainCount);
    const auto end = chainElements.begin() + count;
    const auto found = std::find(chainElements.begin(), end, elem);
    // An element that is not in the chain is ignored.
    if (found == end) {
        return;
    }
    const auto place = static_cast<unsigned>(found - chainElements.begin());
    std::copy(found + 1, end, found);
    std::copy(chainPriorities.begin() + place + 1, chainPriorities.begin() + count, chainPriorities.begin() + place);
    --chainCount;
}

// ---- gates ---------------------------------------------------------------

bool Hle::canDispatchInterrupt(const Core& core) const {
    return interruptsEnabled != 0 && inInterrupt == 0 && core.nativeFunction == 0;
}

bool Hle::irqDeliverable(Core& core, bool cdDelivers) const {
    // An interrupt must be pending and enabled, and something must take it: the CD library, a
    // custom exit or a chain element.
    return core.irqPendingEnabled() != 0 && (cdDelivers || customExit != 0 || chainCount > 0);
}

void Hle::disarmIrqGateIfIdle(Core& core, bool cdDelivers) const {
    // The check-interrupts flag is cleared only when no DMA callback is owed either, so owed
    // callbacks keep the poll coming back.
    if (core.dma.owed == 0 && !irqDeliverable(core, cdDelivers)) {
        core.pendingWork &= ~Core::kPendingCheckInterrupts;
    }
}

void Hle::countDecline(const Core&) {
    // Nothing is counted while the IRQ channel is disabled.
    if (!psx::channel::kIrq.enabled()) {
        return;
    }
    // The order picks the category: a decline with interrupts disabled counts as critical-section
    // even inside an interrupt.
    if (interruptsEnabled == 0) {
        ++declinedCriticalSection;
    } else if (inInterrupt != 0) {
        ++declinedNested;
    } else {
        ++declinedTransient;
    }
    const unsigned total = declinedCriticalSection + declinedNested + declinedTransient;
    // E.g. the 200,000th and 400,000th declines log, until six reports have been made.
    if (total % kDeclineReportEvery != 0 || declineReports >= kDeclineReportLimit) {
        return;
    }
    ++declineReports;
    keplin::info(psx::channel::kIrq,
                 "delivery declined {} times: critical-section={} nested={} transient={} (irq_enabled={} now)", total,
                 declinedCriticalSection, declinedNested, declinedTransient, interruptsEnabled);
}

// ---- delivery ------------------------------------------------------------

psx::cpu::ExecutionResult Hle::runAsInterrupt(Core& core, unsigned handler) {
    const InterruptScope scope(*this, core);
    return runNested(core, handler, {});
}

void Hle::irqPoll(Core* core) {
    Core& machine = *core;
    const psx::cd::OwedCompletionHold hold(machine);
    // Owed DMA callbacks are served before the other gates are checked; false means a guest run
    // did not end normally and the poll stops.
    if (!deliverOwedDmaCallbacks(machine)) {
        return;
    }
    if (inInterrupt != 0 || interruptsEnabled == 0) {
        countDecline(machine);
        return;
    }
    psx::cd::StockLibcd* const cd = devices.cd->library;
    const bool cdDelivers = cd != nullptr && cd->deliversOnInterrupt();
    if (!irqDeliverable(machine, cdDelivers)) {
        // Same rule as disarmIrqGateIfIdle, with irqDeliverable already known to be false.
        if (machine.dma.owed == 0) {
            machine.pendingWork &= ~Core::kPendingCheckInterrupts;
        }
        return;
    }
    // A running native function declines after deliverability is known, so the decline is counted
    // and the gate stays armed for a later poll.
    if (machine.nativeFunction != 0) {
        countDecline(machine);
        return;
    }
    const unsigned pending = machine.irqPendingEnabled();
    const std::optional<bool> handled = walkChain(machine, pending);
    if (!handled) {
        return;
    }
    // Logs only when the unclaimed pending set differs from the last one, so a repeating unclaimed
    // interrupt logs once.
    if (!*handled && pending != lastUnclaimed) {
        lastUnclaimed = pending;
        keplin::info(psx::channel::kIrq,
                     "pending I_STAT&I_MASK=0x{:03X}; no SysEnq element claimed it ({} in chain), custom exception "
                     "exit {}",
                     pending, chainCount, customExit != 0 ? "installed" : "not installed");
    }
    // The CD library runs when no element claimed the interrupt, or when the CD-ROM bit is still
    // pending and enabled after the handler. If its run ended abnormally, the poll stops before
    // the custom exit.
    if (cdDelivers && (!*handled || machine.irqPendingEnabled(kIrqCdrom)) &&
        cd->deliverOnInterrupt(machine) == kCdPollEnded) {
        return;
    }
    // When installed, the custom exit runs on each delivering poll, after the chain and the CD
    // library.
    if (customExit != 0) {
        runCustomExit(machine);
    }
    disarmIrqGateIfIdle(machine, cdDelivers);
}

bool Hle::deliverOwedDmaCallbacks(Core& core) {
    const psx::hle::StockDmaCallbacks* const stock = stockDmaCallbacks;
    for (unsigned channel = 0; channel < kDmaChannels; ++channel) {
        const unsigned bit = 1u << channel;
        if ((core.dma.owed & bit) == 0) {
            continue;
        }
        // When the stock guest table is present, it is the callback source instead of the direct
        // registry.
        const unsigned callback =
            stock != nullptr ? stock->callback(core, channel) : devices.dmaCallbacks->current(channel);
        keplin::debug(psx::channel::kDmaIrq, "owed ch{} -> callback {:08X} ({}){}", channel, callback,
                      stock != nullptr ? "guest table" : "direct registry",
                      inInterrupt != 0 ? "  DEFERRED: a guest callback is running" : "");
        // While a guest callback is running, owed channels stay owed and are retried on a later
        // poll.
        if (inInterrupt != 0) {
            continue;
        }
        // With the stock table, the callback is also held back while handlerRuns says no, and the
        // owed bit is kept.
        if (stock != nullptr && !psx::hle::StockDmaCallbacks::handlerRuns(core)) {
            continue;
        }
        // The owed bit and the channel's DICR flag at bit 24 + n are cleared before the callback
        // runs, so a zero callback still acknowledges the channel; channel 2 clears DICR bit 26.
        core.dma.owed &= ~bit;
        core.dma.dicr &= ~(1u << (24 + channel));
        if (callback == 0) {
            continue;
        }
        // Each callback runs in its own InterruptScope; an abnormal end stops the loop and leaves
        // the later channels owed.
        if (!psx::cpu::completeOrPropagate(core, runAsInterrupt(core, callback))) {
            return false;
        }
    }
    return true;
}

// One handler per poll: the first element that claims the interrupt runs.
// Returns whether a handler ran, or none when a guest run did not end normally.
std::optional<bool> Hle::walkChain(Core& core, unsigned pending) {
    const auto count = static_cast<unsigned>(chainCount);
    // The walk uses a copy, so elements the guest enqueues or dequeues during a handler do not
    // disturb it.
    const std::array<std::uint32_t, kIrqChainMax> chain = chainElements;
    const InterruptScope scope(*this, core);
    for (unsigned i = 0; i < count; ++i) {
        const unsigned elem = chain[i];
        // The word at elem + 8 is an optional verifier. A v0 of 0 from it skips the element, and
        // its nonzero v0 becomes the handler's single argument. Without a verifier, the handler
        // receives whatever v0 holds at that point.
        if (const unsigned verifier = core.mem_r32(elem + 8); verifier != 0) {
            reportUnloaded(core, elem, "verifier", verifier, elem + 8);
            if (!psx::cpu::completeOrPropagate(core, runNested(core, verifier, {}))) {
                return std::nullopt;
            }
            if (core.gpr(kV0) == 0) {
                continue;
            }
        }
        const unsigned handler = core.mem_r32(elem + 4);
        if (handler == 0) {
            continue;
        }
        const unsigned argument = core.gpr(kV0);
        reportUnloaded(core, elem, "handler", handler, elem + 4);
        keplin::debug(psx::channel::kIrq, "delivering: elem 0x{:08X} handler 0x{:08X} (I_STAT&I_MASK=0x{:03X})", elem,
                      handler, pending);
        if (!psx::cpu::completeOrPropagate(core, runNested(core, handler, std::span<const unsigned>(&argument, 1)))) {
            return std::nullopt;
        }
        // Only the first claiming element runs; the rest wait for a later poll.
        return true;
    }
    return false;
}

void Hle::runCustomExit(Core& core) {
    const InterruptScope scope(*this, core);
    // Set even when the scope already set it, since a scope nested in another interrupt leaves ra
    // as it was.
    core.gpr(kRa) = kInterruptReturn;
    int result;
    {
        // customExitActive is 1 only around the exit's own run and drops to 0 even if that run
        // unwinds.
        const ActiveScope active(customExitActive);
        result = psx::hle::dispatchInterruptCustomExit(&core, customExit, psx::hle::dispatchCustomExceptionExit);
    }
    // Any result other than 1 is fatal.
    if (result != 1) {
        keplin::fatal(psx::channel::kIrq, "custom exception exit violated B0:0x17 contract (result={})", result);
    }
}
