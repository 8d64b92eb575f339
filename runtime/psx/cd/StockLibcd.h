#pragma once

#include <cstdint>

#include "cpu/ExecutionResult.h"
#include "psx/cd/ReadTiming.h"
#include "psx/cd/StockCommandWorkArea.h"
#include "psx/cd/StockReadLanding.h"

namespace psx::cd {

class Cd;

}
class Core;
namespace psx::hle {
class PlatformHle;
}
namespace psx::cd {

class CdController;

// The title's copy of the console SDK's CD library, served natively: the
// guest still calls its routines at their addresses, and native handlers
// read the disc, fill guest memory, answer positions and table-of-contents
// questions, keep the library's state variables up to date and deliver its
// data-ready callback. The object holds the title's configuration; the
// running state is the machine's `Cd`, which the services reach through the
// devices the Core is lent.
class StockLibcd {
public:
    virtual ~StockLibcd() = default;

    // Paced delivery of a stream read's data-ready callbacks: at most `budget`
    // callbacks, as many sectors as the elapsed fields allow at the drive's speed.
    virtual void pumpStream(Core& core, int budget);
    // Whether the library's data-ready callbacks are delivered from the guest's CD interrupt.
    virtual bool deliversOnInterrupt() const { return false; }
    // Delivers a due data-ready callback from the interrupt poll; 3 when the
    // callback's run did not end normally (the poll then stops).
    virtual int deliverOnInterrupt(Core&) { return 0; }
    // Calls the guest's ready callback with a0 = 1, a1 = 0 for one host turn.
    virtual psx::cpu::ExecutionResult callReady(Core& core, unsigned callback);
    // A ReadN or ReadS started; without a native CdRead the callbacks drive it to its end.
    virtual void readStarted(Core& core);
    // A native CdRead landed its sectors in guest RAM.
    virtual void readLanded(Core& core, const StockReadLanding& landing, unsigned char mode);

    // Makes this the library of the machine's CD state, lets the controller's
    // head wait for the guest when callbacks are paced natively, and binds
    // every served routine in the platform services.
    void bind(Cd& cd, CdController& controller, psx::hle::PlatformHle& services);

    // The routines that issue a command. The low-level issue answers 0 for
    // success, CdControl and CdControlB 1; CdControlF has no result buffer.
    enum class CommandForm : std::uint8_t {
        lowLevel,
        control,
        controlFire
    };

    // The services, each answering in v0 from arguments in a0-a3.
    void serveRead(Core& core);
    void serveReadSync(Core& core);
    void serveCommand(Core& core, CommandForm form);
    void serveSync(Core& core);
    void serveSearchFile(Core& core);
    void serveGetSector(Core& core);

    // A command's effect on the library's state and the controller.
    void applyCommand(Core& core, std::uint8_t command, std::uint32_t parameters);
    // The finite read of a title without a native CdRead.
    void driveFiniteRead(Core& core);

    // Guest routine addresses, 0 = not served.
    std::uint32_t read = 0;         // CdRead
    std::uint32_t readSync = 0;     // CdReadSync
    std::uint32_t command = 0;      // the low-level command issue
    std::uint32_t control = 0;      // CdControl
    std::uint32_t controlB = 0;     // CdControlB
    std::uint32_t controlFire = 0;  // CdControlF
    std::uint32_t sync = 0;         // CdSync
    std::uint32_t searchFile = 0;   // CdSearchFile
    std::uint32_t getSector = 0;    // CdGetSector
    StockCommandWorkArea workArea;
    std::uint32_t readyCallbackSlot = 0;  // guest address of the ready-callback variable, 0 = none
    std::uint8_t readyArgument = 0;       // a0 of the ready callback delivered from the CD interrupt
    bool raiseOnLanding = false;          // a native read owes the controller's data-ready completion
    ReadTiming landingTiming = ReadTiming::afterDriveTime;
};

}  // namespace psx::cd
