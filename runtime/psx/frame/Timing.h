#pragma once

#include <cstdint>
#include <optional>

#include "psx/frame/CpuTicks.h"
#include "psx/frame/DisplayFieldRate.h"
#include "psx/frame/EmulatedTime.h"
#include "psx/frame/FieldCadence.h"

class Core;

namespace psx::cd {
class CdController;
}
namespace psx::diag {
class FieldDigest;
}

namespace psx::frame {

// Emulated time of a running title: the clock, advanced by executed guest
// instructions and by whole display fields, with the devices that depend on
// it serviced around every move (SIO0, the CD controller's deadlines, the
// vertical-blank interrupt), and root counters 1 and 2.
class Timing {
public:
    // The clock as a save state carries it, at its full 128-bit width.
    struct ClockSnapshot {
        u128 now = 0;
        u128 boundary = 0;
        u128 fractionNumerator = 0;
        u128 fractionDenominator = 1;
        std::uint32_t pendingFields = 0;
        std::uint32_t steppedFields = 0;
    };

    // The counters a save state carries beside the clock.
    struct SavedCounters {
        std::uint64_t fieldTicks = 0;
        std::uint32_t logicFrame = 0;
        std::uint64_t guestTicks = 0;
        std::uint32_t rc2Mode = 0;
        std::uint32_t rc2Target = 0;
        std::uint16_t rc2Value = 0;
        CpuTicks rc2Reference = 0;
        std::uint64_t hSyncOffset = 0;  // root counter 1: the hsync count at its last write less the value written
    };

    struct FieldPosition {
        std::uint64_t field = 0;
        std::uint32_t line = 0;
    };

    // The machine whose devices this clock services and the digest it records
    // every field in; lent by the machine when it wires its members. A Timing attached to none services nothing
    // and runs at the NTSC rate.
    void attach(Core& core, psx::diag::FieldDigest& digest);

    // Clock and services.
    CpuTicks emulatedCpuTicks() const { return clock_.nowTicks(); }
    CpuTicks displayBoundaryTicks() const { return clock_.boundaryTicks(); }
    static CpuTicks readEmulatedCpuTicks(void* timing);
    void bindCdcClock(psx::cd::CdController* controller);
    void advanceGuestInstructionTicks(unsigned ticks);
    void serviceCdc();
    std::optional<CpuTicks> ticksUntilDeviceEvent() const;
    CpuTicks ticksToNextField() const;
    DisplayFieldRate displayFieldRate() const;
    bool advanceDisplayFields(FieldCadence cadence, unsigned mHz);
    FieldPosition displayField() const;

    // VSync service.
    unsigned noteVSyncWait(unsigned requested);
    unsigned takeStepFields();
    unsigned vsyncFields(unsigned minimum) const;
    std::uint64_t hSyncsSinceDisplayBoundary() const;
    std::uint64_t hSyncTotal() const;

    // Root counters.
    std::uint32_t hSyncCounter() const;
    void hSyncCounterWrite(unsigned short value);
    std::uint32_t rootCounter2() const;
    void rootCounter2WriteValue(unsigned short value);
    void rootCounter2WriteMode(unsigned mode);
    void rootCounter2WriteTarget(unsigned target);
    std::uint32_t rootCounter2Mode() const { return rc2Mode_; }
    std::uint32_t rootCounter2Target() const { return rc2Target_; }

    // Other.
    unsigned consumeCompletedDisplayFields(FieldCadence cadence);
    void frameTick() { ++frameTicks_; }
    std::uint64_t frameTicks() const { return frameTicks_; }
    // The title's frame driver numbers its logic frames here.
    std::uint32_t logicFrame() const { return logicFrame_; }
    void setLogicFrame(std::uint32_t frame) { logicFrame_ = frame; }
    std::uint64_t guestInstructionTicks() const { return guestTicks_; }
    ClockSnapshot clockSnapshot() const;
    void restoreClockSnapshot(const ClockSnapshot& snapshot);
    SavedCounters savedCounters() const;
    void restoreCounters(const SavedCounters& counters);

private:
    unsigned milliHz() const { return displayFieldRate().milliHz(); }
    unsigned linesPerField() const { return displayFieldRate().linesPerField(); }
    void serviceSio0();
    void serviceCdcAndLatch();
    void pollInterruptsIfDue();
    void serviceDeviceEventsBefore(CpuTicks end);

    Core* core_ = nullptr;
    psx::diag::FieldDigest* digest_ = nullptr;
    std::uint64_t frameTicks_ = 0;
    std::uint32_t logicFrame_ = 0;
    std::uint64_t guestTicks_ = 0;
    std::uint32_t rc2Mode_ = 0;
    std::uint16_t rc2Target_ = 0;
    std::uint16_t rc2Base_ = 0;
    CpuTicks rc2Start_ = 0;
    std::uint32_t hSyncBase_ = 0;
    EmulatedTime clock_;
    std::uint32_t pendingFields_ = 0;
    std::uint32_t steppedFields_ = 0;
    u128 fractionNumerator_ = 0;
    u128 fractionDenominator_ = 1;
};

}  // namespace psx::frame
