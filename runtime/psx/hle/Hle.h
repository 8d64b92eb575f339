#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "psx/core/GuestSpan.h"
#include "psx/hle/BiosDevices.h"
#include "psx/hle/HleEvCB.h"
#include "psx/hle/HleHeapBlock.h"

class Core;

namespace psx::cpu {
struct ExecutionResult;
}
namespace psx::hle {
struct StockDmaCallbacks;
}

// The console's BIOS, served natively: the A0, B0 and C0 call tables, events,
// the device table, the kernel work area, the heap, the interrupt chain with
// the custom exception exit, and LoadExec. No BIOS image is ever executed; guest
// memory is touched only through the Core, and every store names the source
// "mapped_store".
class Hle {
public:
    // The file source of LoadExec: reads a whole file of the disc by its path,
    // or fails with `refusal` naming the cause.
    using FileReader = std::function<bool(const char* path, std::vector<std::uint8_t>& bytes, std::string& refusal)>;

    static constexpr int kEventSlots = 16;
    static constexpr std::uint32_t kEventHandleBase = 0xF1000000;
    static constexpr int kHeapBlocks = 4096;
    static constexpr int kMaxDevices = 4;
    static constexpr int kIrqChainMax = 8;  // IRQ_CHAIN_MAX

    // Guest memory the BIOS owns.
    static constexpr std::uint32_t kDeviceTablePointer = 0x00000150;
    static constexpr std::uint32_t kDeviceTableBytes = 0x00000154;
    static constexpr std::uint32_t kPadEnableWord = 0x000074B8;
    static constexpr std::uint32_t kExceptionStackTop = 0x8000E000;
    static constexpr std::uint32_t kB0Table = 0x8000F000;
    static constexpr std::uint32_t kB0ExceptionStackEntry = 0x8000F16C;  // entry 0x5B
    static constexpr std::uint32_t kC0Table = 0x8000F800;
    static constexpr std::uint32_t kDeviceBlocks = 0x8000F900;
    static constexpr std::uint32_t kDeviceBlockBytes = 80;
    static constexpr std::uint32_t kDeviceNames = 0x8000FA40;
    static constexpr std::uint32_t kDeviceNameBytes = 16;
    static constexpr std::uint32_t kRandomState = 0x80009010;
    // A return address no code uses: a handler's final return ends its nested call.
    static constexpr std::uint32_t kInterruptReturn = 0xDEAD0000;

    // What a guest call of a kernel pad-routine entry asks for.
    enum class PadWorkAreaAction : std::uint8_t {
        start,
        stop
    };

    // Interrupt context for a nested guest run: the CPU registers are saved
    // and restored around it, and an outermost scope switches to the
    // exception stack with the unused return address.
    class InterruptScope {
    public:
        InterruptScope(Hle& hle, Core& core);
        ~InterruptScope();
        InterruptScope(const InterruptScope&) = delete;
        InterruptScope& operator=(const InterruptScope&) = delete;

    private:
        Hle& hle_;
        Core& core_;
        std::array<unsigned, 35> registers_;
        bool wasInInterrupt_;
    };

    // Dispatch.
    bool dispatchBios(char letter, unsigned fn);
    static bool biosCallKeepsHostState(char letter, unsigned fn);

    // Events.
    void deliverEvent(unsigned cls, unsigned spec);
    void unDeliverEvent(unsigned cls, unsigned spec);
    int eventIndex(unsigned handle) const;

    // Devices and the kernel work area.
    void deviceAdd(const char* name);
    unsigned deviceFind(const char* name) const;
    void deviceUnhook(unsigned dcb);
    void workAreaInit();

    // Heap (hle_heap.cpp).
    void heapInit(psx::core::GuestSpan span);
    unsigned heapAlloc(unsigned size);
    void heapFree(unsigned address);
    unsigned heapBlockSize(unsigned address) const;
    void heapCoalesce();

    // Interrupt chain (hle_interrupt.cpp).
    void irqEnq(unsigned prio, unsigned elem);
    void irqDeq(unsigned elem);
    void irqPoll(Core* core);
    psx::cpu::ExecutionResult runAsInterrupt(Core& core, unsigned handler);
    static void enterExceptionStack(Core& core);
    bool canDispatchInterrupt(const Core& core) const;
    bool irqDeliverable(Core& core, bool cdDelivers) const;
    void disarmIrqGateIfIdle(Core& core, bool cdDelivers) const;
    void countDecline(const Core& core);

    // Kernel pad work area (bios_pad_work_area.cpp).
    bool dispatchPadBios(unsigned fn);
    static bool isPadWorkAreaEntry(unsigned address);
    std::optional<PadWorkAreaAction> padWorkAreaAction(unsigned address) const;
    void applyPadWorkAreaAction(PadWorkAreaAction action);
    bool biosPadShouldService() const;

    // Fields, in this order.
    psx::hle::BiosDevices devices;
    std::array<psx::hle::HleEvCB, kEventSlots> events{};
    std::uint32_t delivering = 0;  // nonzero while an event handler runs

    std::array<psx::hle::HleHeapBlock, kHeapBlocks> blocks{};  // in address order
    std::int32_t blockCount = 0;
    psx::core::GuestSpan heapSpan;
    std::uint32_t heapReady = 0;
    std::uint32_t refusals = 0;  // malloc calls refused since the Game was built

    std::uint32_t workAreaReady = 0;
    std::uint8_t padInitialised = 0;
    std::uint8_t padStarted = 0;
    std::int32_t deviceCount = 0;
    std::uint32_t customExit = 0;         // guest address of the custom exception exit buffer, 0 = none
    std::uint32_t interruptsEnabled = 1;  // 1 = outside a critical section
    FileReader loadExecReader;
    // The title's bound table of DMA callbacks; none until it binds one.
    const psx::hle::StockDmaCallbacks* stockDmaCallbacks = nullptr;

    std::array<std::uint32_t, kIrqChainMax> chainElements{};  // in priority order
    std::array<std::uint32_t, kIrqChainMax> chainPriorities{};
    std::int32_t chainCount = 0;
    std::uint32_t inInterrupt = 0;       // nonzero while a handler runs in interrupt context
    std::uint32_t customExitActive = 0;  // nonzero while the custom exception exit runs
    std::uint32_t declinedCriticalSection = 0;
    std::uint32_t declinedNested = 0;
    std::uint32_t declinedTransient = 0;
    std::uint32_t declineReports = 0;
    std::uint32_t lastUnclaimed = 0xFFFFFFFF;  // last pending mask reported as unclaimed

private:
    Core& core() const;
    bool deliverOwedDmaCallbacks(Core& core);
    std::optional<bool> walkChain(Core& core, unsigned pending);
    void runCustomExit(Core& core);
    bool dispatchA0(unsigned fn);
    bool dispatchB0(unsigned fn);
    bool dispatchC0(unsigned fn);
    void openEvent();
    unsigned heapCalloc(unsigned count, unsigned size);
    unsigned heapRealloc(unsigned address, unsigned size);
    void refuseAllocation(std::uint64_t alignedSize);
};
