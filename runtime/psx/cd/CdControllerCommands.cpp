/*
 * Carries a written command through timed phases: after a start delay its parameters move from the
 * parameter FIFO one per step, then it executes, queues its first response and may name a delay
 * until its second. Each phase's deadline is added to the previous deadline rather than to the
 * current time, so a late service runs the missed phases back to back. serviceCommand advances the
 * phases as the owner services the controller, and issueCommand and beginRead retire a pending
 * command at once. The second response waits while the response queue holds entries, so it follows
 * the guest's acknowledgement of the first.
 */
#include <algorithm>
#include <array>
#include <optional>

#include "keplin/log.h"
#include "psx/cd/CdController.h"
#include "psx/cd/cd_commands.h"
#include "psx/cd/disc_toc.h"
#include "psx/cd/log_channels.h"

// The controller's commands: parameters moved one at a time, execution with
// the first response, and the second response after the command's delay.
namespace psx::cd {
namespace {

using psx::frame::CpuTicks;

// From the write, a command with n parameters executes 12,315 + n × 1,815 + 8,500 ticks later:
// 26,260 for Setloc's three parameters, 20,815 for none.
constexpr CpuTicks kCommandStart = 12'315;
constexpr CpuTicks kParameterMove = 1'815;
constexpr CpuTicks kExecute = 8'500;
// Each forced round of retirePendingCommand advances the command by one phase; even sixteen
// parameters need only nineteen rounds.
constexpr unsigned kMaxRetireRounds = 64;
// Setloc's times count from the disc's start, two seconds before LBA 0.
constexpr std::int64_t kPregapSectors = 150;

// Delays from a command's first response to its second.
constexpr CpuTicks kMotorOnDelay = 3'386'880;
constexpr CpuTicks kStopSpinningDelay = 33'868;
constexpr CpuTicks kStopIdleDelay = 5'000;
constexpr CpuTicks kPauseIdleDelay = 5'000;
constexpr CpuTicks kInitDelay = 4'100'000;
constexpr CpuTicks kSetSessionDelay = 33'868;
constexpr CpuTicks kGetIdDelay = 33'868;
constexpr CpuTicks kReadTocDelay = 30'000'000;
// Pausing a read takes longer the further out the head is, and twice as long at single speed.
constexpr CpuTicks kPauseReadingBase = 1'124'584;
constexpr CpuTicks kPauseReadingPerLbaNumerator = 42'596;
constexpr CpuTicks kPauseReadingPerLbaDenominator = 4'500;

// Seek times: travel at kSeekSectorsPerSecond, never under kSeekMinimum, a
// second more to spin up, and a settle time by distance and state.
constexpr CpuTicks kSeekSectorsPerSecond = 324'000;
constexpr CpuTicks kSeekMinimum = 20'000;
constexpr std::uint64_t kLongSeekSectors = 2'250;
constexpr CpuTicks kLongSeekSettle = 10'160'640;
constexpr CpuTicks kIdleSeekSettleSingle = 2'475'904;
constexpr CpuTicks kIdleSeekSettleDouble = 1'237'952;
constexpr std::uint64_t kShortSeekLeast = 3;
constexpr std::uint64_t kShortSeekMost = 11;
constexpr CpuTicks kShortSeekSettleSingle = 1'806'336;
constexpr CpuTicks kShortSeekSettleDouble = 903'168;

// Test's sub-function that asks for the controller's date and version, and its answer.
constexpr std::uint8_t kTestVersion = 0x20;
constexpr std::array<std::uint8_t, 4> kControllerVersion = {0x94, 0x09, 0x19, 0xC0};
// GetID's answer for a licensed data disc of the Americas region.
constexpr std::array<std::uint8_t, 8> kLicensedDiscId = {0x02, 0x00, 0x20, 0x00, 'S', 'C', 'E', 'A'};

// Reasons for queueError: a bad command byte or parameter count, or MotorOn with any status bit
// set; no position for Getloc; no answer for GetTN or GetTD.
constexpr std::uint8_t kErrorWrongCommand = 0x20;
constexpr std::uint8_t kErrorNoPosition = 0x80;
constexpr std::uint8_t kErrorNoTableOfContents = 0x10;

struct ParameterRange {
    std::uint8_t least;
    std::uint8_t most;
};

// Parameter counts of the known commands; Sync, SetClock and GetClock are not known.
constexpr std::optional<ParameterRange> parameterRange(std::uint8_t command) {
    switch (command) {
        case kCdSetloc:
            return ParameterRange{3, 3};
        case kCdPlay:
            return ParameterRange{0, 1};
        case kCdSetfilter:
        case kCdGetQ:
            return ParameterRange{2, 2};
        case kCdSetmode:
        case kCdSetSession:
        case kCdGetTD:
        case kCdTest:
            return ParameterRange{1, 1};
        case kCdSync:
        case kCdSetClock:
        case kCdGetClock:
            return std::nullopt;
        default:
            // Other commands up to kCdLastCommand take no parameters; a byte past it has no range
            // and gets the wrong-command error.
            return command <= kCdLastCommand ? std::optional<ParameterRange>(ParameterRange{0, 0}) : std::nullopt;
    }
}

// Two BCD digits to binary: 0x59 gives 59.
unsigned fromBcd(std::uint8_t value) { return (value >> 4) * 10u + (value & 0x0F); }

}  // namespace

// Clears the previous command entirely, parameters and phase included; this first deadline is the
// only one measured from the current time.
void CdController::scheduleCommand(std::uint8_t command) {
    command_ = Command{};
    command_.byte = command;
    command_.phase = CommandPhase::starting;
    command_.pending = true;
    command_.deadline = now() + kCommandStart;
}

void CdController::takeNextParameter() {
    if (parameterCount_ == 0) {
        command_.phase = CommandPhase::readyToExecute;
        command_.deadline += kExecute;
        return;
    }
    // The byte waits in moved for one step and is stored into parameters when the movingParameters
    // phase ends; an empty FIFO ends the moves and schedules execution instead.
    command_.moved = parameterFifo_[0];
    std::copy(parameterFifo_.begin() + 1, parameterFifo_.begin() + parameterCount_, parameterFifo_.begin());
    --parameterCount_;
    command_.phase = CommandPhase::movingParameters;
    command_.deadline += kParameterMove;
}

// A second response waits for an empty queue, so the guest sees it only after
// acknowledging the first; retiring a command may force it.
void CdController::serviceCommand(bool forceComplete) {
    while (command_.pending && now() >= command_.deadline) {
        switch (command_.phase) {
            case CommandPhase::starting:
                takeNextParameter();
                break;
            case CommandPhase::movingParameters:
                if (command_.count < command_.parameters.size()) {
                    command_.parameters[command_.count++] = command_.moved;
                }
                takeNextParameter();
                break;
            case CommandPhase::readyToExecute:
                finishCommandExecution(execCommand());
                break;
            case CommandPhase::secondResponseDue:
                if (!forceComplete && !queueEmpty()) {
                    return;
                }
                command_.pending = false;
                command_.deadline = 0;
                completeCommand();
                break;
        }
    }
}

void CdController::finishCommandExecution(CpuTicks delay) {
    if (delay > 0) {
        command_.phase = CommandPhase::secondResponseDue;
        command_.deadline += delay;
        return;
    }
    command_.pending = false;
    command_.deadline = 0;
}

void CdController::retirePendingCommand(bool throughSecondResponse) {
    // Setting the deadline to now makes the next phase run at once; when throughSecondResponse is
    // false the loop stops at the second-response phase, which keeps its own deadline.
    for (unsigned round = 0; round < kMaxRetireRounds && command_.pending; ++round) {
        if (!throughSecondResponse && command_.phase == CommandPhase::secondResponseDue) {
            return;
        }
        command_.deadline = now();
        serviceCommand(true);
    }
}

// Selects bank 0 and runs the earlier command up to its first response; scheduleCommand then
// clears command_, so an earlier command still waiting for its second response never queues it.
void CdController::issueCommand(std::uint8_t command) {
    index_ = 0;
    retirePendingCommand(false);
    scheduleCommand(command);
}

void CdController::beginRead(std::uint32_t lba) {
    // Any pending command runs through its second response, forced even while its first is still
    // queued, before the head moves to the new LBA.
    retirePendingCommand(true);
    currentLba_ = lba;
    targetLba_ = lba;
    startContinuousRead();
}

CpuTicks CdController::seekTime(std::int64_t target) const {
    const bool motorOn = (status_ & kStatusMotorOn) != 0;
    const bool doubleSpeed = (mode_ & kModeDoubleSpeed) != 0;
    // With the motor off the head counts as being at LBA 0, and a second of spin-up is added
    // below.
    const std::int64_t from = motorOn ? currentLba_ : 0;
    const auto distance = static_cast<std::uint64_t>(target > from ? target - from : from - target);
    const CpuTicks travel = distance * psx::frame::kCpuTicksPerSecond / kSeekSectorsPerSecond;
    CpuTicks time = std::max<CpuTicks>(travel, kSeekMinimum) + (motorOn ? 0 : psx::frame::kCpuTicksPerSecond);
    // One settle applies, chosen in order: 2,250 sectors or more always adds the long settle;
    // otherwise a spinning idle drive adds the idle settle; otherwise 3 to 11 sectors adds the
    // short settle. Example: reading at double speed, a 5-sector seek whose travel falls under the
    // minimum takes 20,000 + 903,168 = 923,168 ticks.
    if (distance >= kLongSeekSectors) {
        time += kLongSeekSettle;
    } else if (motorOn && !reading_) {
        time += doubleSpeed ? kIdleSeekSettleDouble : kIdleSeekSettleSingle;
    } else if (distance >= kShortSeekLeast && distance <= kShortSeekMost) {
        time += doubleSpeed ? kShortSeekSettleDouble : kShortSeekSettleSingle;
    }
    return time;
}

// Runs the command with its parameters and makes its first response; the
// result is the delay until its second response, 0 for none.
CpuTicks CdController::execCommand() {
    const std::uint8_t c = command_.byte;
    const std::array<std::uint8_t, 16>& p = command_.parameters;
    keplin::debug(channel::kCdc, "cmd 0x{:02X} args={} [{:02X} {:02X} {:02X}]", c, command_.count, p[0], p[1], p[2]);
    const std::optional<ParameterRange> range = parameterRange(c);
    // A wrong parameter count leaves every state untouched apart from the error response.
    if (!range || command_.count < range->least || command_.count > range->most) {
        queueError(kErrorWrongCommand);
        return 0;
    }
    // The first response shows the status from before the command, so Stop's acknowledgement still
    // has the motor on and Pause's still shows reading.
    const std::uint8_t status = status_;
    switch (c) {
        case kCdSetloc:
            // BCD minute, second and frame to an LBA counted from the pregap: 00:02:00 is
            // (0×60+2)×75+0−150 = 0, and earlier times are negative. Only a seek or read moves the
            // head there.
            targetLba_ = (std::int64_t{fromBcd(p[0])} * 60 + fromBcd(p[1])) * 75 + fromBcd(p[2]) - kPregapSectors;
            break;
        case kCdPlay:
        case kCdSeekP:
        case kCdReadTOC:
            headerValid_ = false;
            break;
        case kCdForward:
        case kCdBackward:
        case kCdGetparam:
        case kCdReset:
        case kCdGetQ:
            keplin::debug(channel::kCdc, "UNHANDLED cmd 0x{:02X} -> ack only", c);
            break;
        case kCdReadN:
        case kCdReadS:
            queueResponse(CdcResponse::acknowledge, {status});
            // Reads take the Setloc target at once and have no second response; each sector then
            // announces itself with INT1.
            currentLba_ = targetLba_;
            startContinuousRead();
            return 0;
        case kCdMotorOn:
            // Only a status of exactly 0, as Stop leaves it, accepts MotorOn.
            if (status != 0) {
                queueError(kErrorWrongCommand);
                return 0;
            }
            status_ = kStatusMotorOn;
            break;
        case kCdStop: {
            const bool spinning = reading_ || (status & kStatusMotorOn) != 0;
            cancelSectorEvent();
            reading_ = false;
            firstSector_ = false;
            headerValid_ = false;
            status_ = 0;
            queueResponse(CdcResponse::acknowledge, {status});
            return spinning ? kStopSpinningDelay : kStopIdleDelay;
        }
        case kCdPause: {
            const bool wasReading = reading_;
            cancelSectorEvent();
            reading_ = false;
            firstSector_ = false;
            status_ &= static_cast<std::uint8_t>(~kStatusReading);
            queueResponse(CdcResponse::acknowledge, {status});
            if (!wasReading) {
                return kPauseIdleDelay;
            }
            // Example: at LBA 4,500 the wait is 4,500×42,596/4,500 + 1,124,584 = 1,167,180 ticks
            // at double speed and 2,334,360 at single speed; a negative LBA counts as 0.
            const CpuTicks delay = static_cast<CpuTicks>(std::max<std::int64_t>(currentLba_, 0)) *
                                       kPauseReadingPerLbaNumerator / kPauseReadingPerLbaDenominator +
                                   kPauseReadingBase;
            return (mode_ & kModeDoubleSpeed) != 0 ? delay : delay * 2;
        }
        // Init stops reading and clears mode and target now; the head returns to LBA 0 only at its
        // completion.
        case kCdInit:
            cancelSectorEvent();
            reading_ = false;
            firstSector_ = false;
            status_ = kStatusMotorOn;
            mode_ = 0;
            targetLba_ = 0;
            queueResponse(CdcResponse::acknowledge, {status});
            return kInitDelay;
        case kCdSetfilter:
            setFilter(p[0], p[1]);
            break;
        case kCdSetmode:
            setMode(p[0]);
            break;
        case kCdGetlocL:
            return answerLocation(&CdController::getlocL);
        case kCdGetlocP:
            return answerLocation(&CdController::getlocP);
        case kCdGetTN:
        case kCdGetTD:
            return execTableOfContents(c);
        case kCdTest:
            // Test has only a first response: kTestVersion answers with the four version bytes,
            // any other sub-function with the status.
            if (p[0] == kTestVersion) {
                queueResponse(CdcResponse::acknowledge, kControllerVersion.data(), kControllerVersion.size());
            } else {
                queueResponse(CdcResponse::acknowledge, {status});
            }
            return 0;
        default:
            break;
    }
    // Commands reaching here share one acknowledgement; the second switch only picks the delay to
    // their completion, 0 for none.
    queueResponse(CdcResponse::acknowledge, {status});
    switch (c) {
        case kCdMotorOn:
            return kMotorOnDelay;
        case kCdSetSession:
            return kSetSessionDelay;
        case kCdGetID:
            return kGetIdDelay;
        case kCdSeekL:
        case kCdSeekP:
            return seekTime(targetLba_);
        case kCdReadTOC:
            return seekTime(0) + kReadTocDelay;
        default:
            return 0;
    }
}

// GetlocL and GetlocP answer their eight bytes at once, or the no-position
// error while the head has no position to report.
CpuTicks CdController::answerLocation(bool (CdController::*locate)(std::uint8_t*) const) {
    std::array<std::uint8_t, 8> location{};
    // Calls getlocL or getlocP through the member pointer; false gives error 0x80 and no data.
    if (!(this->*locate)(location.data())) {
        queueError(kErrorNoPosition);
    } else {
        queueResponse(CdcResponse::acknowledge, location.data(), location.size());
    }
    return 0;
}

CpuTicks CdController::execTableOfContents(std::uint8_t command) {
    psx::disc_toc::BcdPair pair;
    // GetTD asks for the track in its first parameter; with no disc bound or no answer the reply
    // is error 0x10, otherwise the status and the BCD pair.
    const bool answered =
        disc_ != nullptr && (command == kCdGetTN ? psx::disc_toc::track_range(*disc_, pair)
                                                 : psx::disc_toc::track_start(*disc_, command_.parameters[0], pair));
    if (!answered) {
        queueError(kErrorNoTableOfContents);
    } else {
        queueResponse(CdcResponse::acknowledge, {status_, pair.first, pair.second});
    }
    return 0;
}

// Runs when the second response is due: seeks move the head to the Setloc target and leave only
// the motor-on bit, Init puts the head at 0, and GetID answers with its eight ID bytes instead of
// the status.
void CdController::completeCommand() {
    switch (command_.byte) {
        case kCdSeekL:
        case kCdSeekP:
            currentLba_ = targetLba_;
            status_ = kStatusMotorOn;
            break;
        case kCdInit:
            currentLba_ = 0;
            break;
        case kCdGetID:
            queueResponse(CdcResponse::complete, kLicensedDiscId.data(), kLicensedDiscId.size());
            return;
        default:
            break;
    }
    queueResponse(CdcResponse::complete, {status_});
}

}  // namespace psx::cd
