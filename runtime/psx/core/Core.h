#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <span>

#include "cpu/DispatchEpoch.h"
#include "cpu/GuestCallAttribution.h"
#include "cpu/GuestCallCensus.h"
#include "cpu/GuestWriterLatch.h"
#include "cpu/HostTurnClock.h"
#include "psx/core/DmaRegisters.h"
#include "psx/core/ExecutableWriteSource.h"
#include "psx/core/GuestAddressRange.h"
#include "psx/core/GuestSpan.h"
#include "psx/core/IrqBit.h"
#include "psx/core/MachineDevices.h"
#include "psx/core/WriteRollback.h"
#include "psx/core/memory_map.h"
#include "psx/cpu/Gte.h"
#include "psx/cpu/VertexPlaces.h"
#include "psx/debug/StoreWatch.h"
#include "psx/gpu/ordering/HostPackets.h"
#include "psx/gpu/ordering/OtTables.h"
#include "psx/platform/spin_detector.h"
#include "psx/present/PresentationServices.h"
#include "psx/present/RenderSubstrate.h"
#include "psx/present/owners/OwnerLedger.h"

class Game;

namespace psx::frame {
class FieldHost;
}
namespace psx::game {
class GameRuntime;
}
namespace psx::gpu {
class GpuDevice;
}
namespace psx::state {
struct MachineParts;
}
namespace psx::cpu {
class ExecutionControl;
class ImageCatalog;
class MipsrecExecutor;
class NativeDispatcher;
class SideEffectJournal;
}  // namespace psx::cpu

// The emulated machine of one running title: the guest CPU's registers, main
// RAM, scratchpad, DMA registers and the trackers that observe every guest
// store, with the objects that run guest code and the emulated GPU. Every guest
// memory access of every subsystem goes through the accessors below; the device
// models live in the owning Game, which lends the ones the Core drives as
// `devices`, what the frame pipeline reads beside the Core as `presentation`,
// what a state image of the machine covers as `stateParts` and what the
// field loop asks of the machine around it as `fieldHost`.
class Core {
public:
    static constexpr std::size_t kRamBytes = 0x200000;
    static constexpr std::size_t kScratchpadBytes = 0x400;
    static constexpr std::uint32_t kScratchpadBase = 0x1F800000;
    static constexpr std::size_t kDmaStagingWords = 65536;

    // The register block: r0-r31, then hi, lo and pc.
    static constexpr std::size_t kRegisterWords = 35;
    static constexpr unsigned kRegSp = 29;
    static constexpr unsigned kRegRa = 31;
    static constexpr unsigned kRegHi = 32;
    static constexpr unsigned kRegLo = 33;
    static constexpr unsigned kRegPc = 34;

    // Pending-work bits, served between translated segments.
    static constexpr unsigned kPendingCheckInterrupts = 1u << 0;
    static constexpr unsigned kPendingHostTurn = 1u << 1;

    // State of the MDEC DMA pump between register accesses.
    struct MdecPumpState {
        bool wedgeReported = false;
        std::uint64_t lastDeferralKey = 0;
    };

    explicit Core(psx::game::GameRuntime& runtime);
    ~Core();
    Core(const Core&) = delete;
    Core& operator=(const Core&) = delete;

    unsigned& gpr(unsigned index) { return registers[index]; }
    unsigned gpr(unsigned index) const { return registers[index]; }
    unsigned& pc() { return registers[kRegPc]; }
    unsigned pc() const { return registers[kRegPc]; }

    psx::cpu::ExecutionControl& executionControl() { return *executionControl_; }
    const psx::cpu::ExecutionControl& executionControl() const { return *executionControl_; }
    psx::cpu::ImageCatalog& imageCatalog() { return *imageCatalog_; }
    const psx::cpu::ImageCatalog& imageCatalog() const { return *imageCatalog_; }
    psx::cpu::MipsrecExecutor& mipsrecExecutor() { return *mipsrecExecutor_; }
    psx::cpu::NativeDispatcher& nativeDispatcher() { return *nativeDispatcher_; }

    // Interrupts. A Core without devices raises nothing.
    void raiseInterrupt(IrqBit bit);
    unsigned irqStatLatch();
    unsigned irqPendingEnabled();
    bool irqPendingEnabled(IrqBit bit);

    // Memory map: the host byte of a RAM or scratchpad span, null for anything else.
    unsigned char* host_ptr(psx::core::GuestSpan span);
    std::optional<psx::core::GuestAddressRange> mappedMainRamRange(unsigned address, unsigned length) const;
    unsigned io_read(unsigned address, unsigned width);
    void io_write(unsigned address, unsigned value, unsigned width);

    // Guest loads.
    unsigned mem_r8(unsigned address) { return load<1>(address); }
    unsigned mem_r16(unsigned address) { return load<2>(address); }
    unsigned mem_r32(unsigned address) { return load<4>(address); }
    void readBytes(unsigned address, std::span<unsigned char> out);
    std::size_t readCString(unsigned address, char* buffer, std::size_t capacity);
    unsigned deviceRead(unsigned address, unsigned width);

    // Guest stores. The unnotified forms leave the executable-write notice to
    // bulk writers that send one for a whole range.
    void mem_w8(unsigned address, unsigned char value, psx::cpu::ExecutableWriteSource source) {
        store<1, true>(address, value, source);
    }
    void mem_w16(unsigned address, unsigned short value, psx::cpu::ExecutableWriteSource source) {
        store<2, true>(address, value, source);
    }
    void mem_w32(unsigned address, unsigned value, psx::cpu::ExecutableWriteSource source) {
        store<4, true>(address, value, source);
    }
    void mem_w8_unnotified(unsigned address, unsigned char value) {
        store<1, false>(address, value, psx::cpu::ExecutableWriteSource::cpu);
    }
    void mem_w32_unnotified(unsigned address, unsigned value) {
        store<4, false>(address, value, psx::cpu::ExecutableWriteSource::cpu);
    }
    void mem_write(unsigned address, std::span<const unsigned char> bytes, psx::cpu::ExecutableWriteSource source);
    void deviceWrite(unsigned address, unsigned value, unsigned width);
    void keepStores(psx::core::GuestSpan span);

    // Advances the MDEC transfers of DMA channels 0 and 1 as far as the decoder allows.
    void mdec_dma_pump();

    // Members, in construction order.
    std::array<unsigned, kRegisterWords> registers{};
    alignas(8) std::array<unsigned char, kRamBytes> ram{};
    alignas(8) std::array<unsigned char, kScratchpadBytes> scratchpad{};
    Game* game = nullptr;
    psx::core::MachineDevices devices;
    psx::present::PresentationServices presentation;
    // Null for a Core that runs alone.
    const psx::state::MachineParts* stateParts = nullptr;
    psx::frame::FieldHost* fieldHost = nullptr;
    psx::game::GameRuntime& runtime;
    psx::present::RenderSubstrate renderSubstrate;
    psx::cpu::GuestCallAttribution callAttribution;
    psx::cpu::GuestCallAttribution nativeOverrides;  // only the native overrides now running, innermost on top
    psx::cpu::GuestCallCensus callCensus;
    psx::dma::DmaRegisters dma;
    psx::cpu::GuestWriterLatch writerLatch;
    psx::cpu::DispatchEpoch dispatchEpoch;
    psx::present::OwnerLedger ownerLedger;
    psx::gpu::OtTables otTables;
    psx::gpu::HostPackets hostPackets;
    unsigned nativeFunction = 0;                               // guest address of the native function running, 0 = none
    psx::cpu::SideEffectJournal* sideEffectJournal = nullptr;  // not owned
    psx::WriteRollback writeRollback;
    psx::cpu::VertexPlaces vertexPlaces;
    unsigned pendingWork = 0;  // bit 0 plain stores; bit 1 atomic read-modify-write (std::atomic_ref)
    std::uint32_t iStat = 0;   // interrupt status, bits 0-10
    std::uint32_t iMask = 0;   // interrupt mask, bits 0-10
    psx::cpu::HostTurnClock hostTurnClock;
    psx::debug::StoreWatch storeWatch;
    psx::platform::SpinDetectorState spinDetector;
    std::array<unsigned, 16> cop0{};
    psx::cpu::Gte gte;
    std::unique_ptr<psx::gpu::GpuDevice> gpu;
    MdecPumpState mdecPump;
    std::array<unsigned, kDmaStagingWords> dmaStaging{};
    // The guest's projection as the geometry services last set it (psx::gte::setGeomOffset, setGeomScreen).
    float offsetX = 0;
    float offsetY = 0;
    float screenDistance = 0;
    bool offsetSet = false;
    bool screenSet = false;

private:
    std::unique_ptr<psx::cpu::ExecutionControl> executionControl_;
    std::unique_ptr<psx::cpu::ImageCatalog> imageCatalog_;
    std::unique_ptr<psx::cpu::MipsrecExecutor> mipsrecExecutor_;
    std::unique_ptr<psx::cpu::NativeDispatcher> nativeDispatcher_;

    template <unsigned Width>
    unsigned load(unsigned address);
    template <unsigned Width, bool Notify>
    void store(unsigned address, unsigned value, psx::cpu::ExecutableWriteSource source);
    bool bookStore(unsigned char* p, psx::core::GuestSpan span);
    void notifyStore(psx::core::GuestSpan span, psx::cpu::ExecutableWriteSource source);
    void attachDiagnostics();
    void noteIrq(unsigned bit, unsigned stat, unsigned mask);
};

// ---- hot paths ----------------------------------------------------------

inline unsigned char* Core::host_ptr(psx::core::GuestSpan span) {
    const std::uint32_t physical = psx::core::physicalOf(span.address);
    if ((physical & 0x1F800000) == 0) {
        const std::uint32_t offset = physical & (kRamBytes - 1);
        return std::uint64_t{offset} + span.length <= kRamBytes ? ram.data() + offset : nullptr;
    }
    const std::uint32_t offset = physical - kScratchpadBase;
    if (offset < kScratchpadBytes && std::uint64_t{offset} + span.length <= kScratchpadBytes) {
        return scratchpad.data() + offset;
    }
    return nullptr;
}

template <unsigned Width>
inline unsigned Core::load(unsigned address) {
    if (const unsigned char* p = host_ptr({address, Width})) {
        if constexpr (Width == 1) {
            return *p;
        } else if constexpr (Width == 2) {
            std::uint16_t value;
            std::memcpy(&value, p, 2);
            return value;
        } else {
            std::uint32_t value;
            std::memcpy(&value, p, 4);
            return value;
        }
    }
    return deviceRead(address, Width);
}

template <unsigned Width, bool Notify>
inline void Core::store(unsigned address, unsigned value, psx::cpu::ExecutableWriteSource source) {
    unsigned char* p = host_ptr({address, Width});
    if (storeWatch.armed()) {
        storeWatch.observe(*this, {address, value, Width});
    }
    const bool booked = bookStore(p, {address, Width});
    if (p == nullptr) {
        deviceWrite(address, value, Width);
        return;
    }
    if constexpr (Width == 1) {
        *p = static_cast<unsigned char>(value);
    } else if constexpr (Width == 2) {
        const auto half = static_cast<std::uint16_t>(value);
        std::memcpy(p, &half, 2);
    } else {
        std::memcpy(p, &value, 4);
    }
    if constexpr (Notify) {
        if (booked) {
            notifyStore({address, Width}, source);
        }
    } else {
        (void)booked;
        (void)source;
    }
}
