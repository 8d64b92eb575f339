#include <algorithm>
#include <array>
#include <optional>

#include "keplin/log.h"
#include "psx/cd/CdController.h"
#include "psx/cd/disc_toc.h"

// The controller's commands: parameters moved one at a time, execution with
// the first response, and the second response after the command's delay.
namespace psx::cd {
namespace {

const keplin::Channel kCdc{"cdc"};

using psx::frame::CpuTicks;

constexpr CpuTicks kCommandStart = 12'315;
constexpr CpuTicks kParameterMove = 1'815;
constexpr CpuTicks kExecute = 8'500;
constexpr unsigned kMaxRetireRounds = 64;

constexpr std::uint8_t kErrorWrongCommand = 0x20;
constexpr std::uint8_t kErrorNoPosition = 0x80;
constexpr std::uint8_t kErrorNoTableOfContents = 0x10;

struct ParameterRange {
    std::uint8_t least;
    std::uint8_t most;
};

// Parameter counts of the known commands 0x01-0x1E; 0x17 and 0x18 are unknown.
constexpr std::optional<ParameterRange> parameterRange(std::uint8_t command) {
    switch (command) {
        case 0x02:
            return ParameterRange{3, 3};
        case 0x03:
            return ParameterRange{0, 1};
        case 0x0D:
        case 0x1D:
            return ParameterRange{2, 2};
        case 0x0E:
        case 0x12:
        case 0x14:
        case 0x19:
            return ParameterRange{1, 1};
        case 0x00:
        case 0x17:
        case 0x18:
            return std::nullopt;
        default:
            return command <= 0x1E ? std::optional<ParameterRange>(ParameterRange{0, 0}) : std::nullopt;
    }
}

unsigned fromBcd(std::uint8_t value) { return (value >> 4) * 10u + (value & 0x0F); }

}  // namespace

void CdController::scheduleCommand(std::uint8_t command) {
    command_ = Command{};
    command_.byte = command;
    command_.phase = -1;
    command_.pending = true;
    command_.deadline = now() + kCommandStart;
}

void CdController::takeNextParameter() {
    if (parameterCount_ == 0) {
        command_.phase = 1;
        command_.deadline += kExecute;
        return;
    }
    command_.moved = parameterFifo_[0];
    std::copy(parameterFifo_.begin() + 1, parameterFifo_.begin() + parameterCount_, parameterFifo_.begin());
    --parameterCount_;
    command_.phase = 0;
    command_.deadline += kParameterMove;
}

// A second response waits for an empty queue, so the guest sees it only after
// acknowledging the first; retiring a command may force it.
void CdController::serviceCommand(bool forceComplete) {
    while (command_.pending && now() >= command_.deadline) {
        switch (command_.phase) {
            case -1:
                takeNextParameter();
                break;
            case 0:
                if (command_.count < command_.parameters.size())
                    command_.parameters[command_.count++] = command_.moved;
                takeNextParameter();
                break;
            case 1:
                finishCommandExecution(execCommand());
                break;
            default:
                if (!forceComplete && !queueEmpty())
                    return;
                command_.pending = false;
                command_.deadline = 0;
                completeCommand();
                break;
        }
    }
}

void CdController::finishCommandExecution(CpuTicks delay) {
    if (delay > 0) {
        command_.phase = 2;
        command_.deadline += delay;
        return;
    }
    command_.pending = false;
    command_.deadline = 0;
}

void CdController::retirePendingCommand(bool throughSecondResponse) {
    for (unsigned round = 0; round < kMaxRetireRounds && command_.pending; ++round) {
        if (!throughSecondResponse && command_.phase == 2)
            return;
        command_.deadline = now();
        serviceCommand(true);
    }
}

void CdController::issueCommand(std::uint8_t command) {
    index_ = 0;
    retirePendingCommand(false);
    scheduleCommand(command);
}

void CdController::beginRead(std::uint32_t lba) {
    retirePendingCommand(true);
    currentLba_ = lba;
    targetLba_ = lba;
    startContinuousRead();
}

CpuTicks CdController::seekTime(std::int64_t target) const {
    const bool motorOn = (status_ & kStatusMotorOn) != 0;
    const bool doubleSpeed = (mode_ & kModeDoubleSpeed) != 0;
    const std::int64_t from = motorOn ? currentLba_ : 0;
    const auto distance = static_cast<std::uint64_t>(target > from ? target - from : from - target);
    const CpuTicks travel = distance * psx::frame::kCpuTicksPerSecond / 324'000;
    CpuTicks time = std::max<CpuTicks>(travel, 20'000) + (motorOn ? 0 : psx::frame::kCpuTicksPerSecond);
    if (distance >= 2'250)
        time += 10'160'640;
    else if (motorOn && !reading_)
        time += doubleSpeed ? 1'237'952 : 2'475'904;
    else if (distance >= 3 && distance <= 11)
        time += doubleSpeed ? 903'168 : 1'806'336;
    return time;
}

// Runs the command with its parameters and makes its first response; the
// result is the delay until its second response, 0 for none.
CpuTicks CdController::execCommand() {
    const std::uint8_t c = command_.byte;
    const std::array<std::uint8_t, 16>& p = command_.parameters;
    keplin::debug(kCdc, "cmd 0x{:02X} args={} [{:02X} {:02X} {:02X}]", c, command_.count, p[0], p[1], p[2]);
    const std::optional<ParameterRange> range = parameterRange(c);
    if (!range || command_.count < range->least || command_.count > range->most) {
        queueError(kErrorWrongCommand);
        return 0;
    }
    const std::uint8_t status = status_;
    switch (c) {
        case 0x02:
            targetLba_ = (std::int64_t{fromBcd(p[0])} * 60 + fromBcd(p[1])) * 75 + fromBcd(p[2]) - 150;
            break;
        case 0x03:
        case 0x16:
        case 0x1E:
            headerValid_ = false;
            break;
        case 0x04:
        case 0x05:
        case 0x0F:
        case 0x1C:
        case 0x1D:
            keplin::debug(kCdc, "UNHANDLED cmd 0x{:02X} -> ack only", c);
            break;
        case 0x06:
        case 0x1B:
            queueResponse(CdcResponse::acknowledge, {status});
            currentLba_ = targetLba_;
            startContinuousRead();
            return 0;
        case 0x07:
            if (status != 0) {
                queueError(kErrorWrongCommand);
                return 0;
            }
            status_ = kStatusMotorOn;
            break;
        case 0x08: {
            const bool spinning = reading_ || (status & kStatusMotorOn) != 0;
            cancelSectorEvent();
            reading_ = false;
            firstSector_ = false;
            headerValid_ = false;
            status_ = 0;
            queueResponse(CdcResponse::acknowledge, {status});
            return spinning ? 33'868 : 5'000;
        }
        case 0x09: {
            const bool wasReading = reading_;
            cancelSectorEvent();
            reading_ = false;
            firstSector_ = false;
            status_ &= static_cast<std::uint8_t>(~kStatusReading);
            queueResponse(CdcResponse::acknowledge, {status});
            if (!wasReading)
                return 5'000;
            const CpuTicks delay =
                static_cast<CpuTicks>(std::max<std::int64_t>(currentLba_, 0)) * 42'596 / 4'500 + 1'124'584;
            return (mode_ & kModeDoubleSpeed) != 0 ? delay : delay * 2;
        }
        case 0x0A:
            cancelSectorEvent();
            reading_ = false;
            firstSector_ = false;
            status_ = kStatusMotorOn;
            mode_ = 0;
            targetLba_ = 0;
            queueResponse(CdcResponse::acknowledge, {status});
            return 4'100'000;
        case 0x0D:
            setFilter(p[0], p[1]);
            break;
        case 0x0E:
            setMode(p[0]);
            break;
        case 0x10: {
            std::array<std::uint8_t, 8> header{};
            if (!getlocL(header.data())) {
                queueError(kErrorNoPosition);
                return 0;
            }
            queueResponse(CdcResponse::acknowledge, header.data(), 8);
            return 0;
        }
        case 0x11: {
            std::array<std::uint8_t, 8> q{};
            if (!getlocP(q.data())) {
                queueError(kErrorNoPosition);
                return 0;
            }
            queueResponse(CdcResponse::acknowledge, q.data(), 8);
            return 0;
        }
        case 0x13:
        case 0x14:
            return execTableOfContents(c);
        case 0x19:
            if (p[0] == 0x20)
                queueResponse(CdcResponse::acknowledge, {0x94, 0x09, 0x19, 0xC0});
            else
                queueResponse(CdcResponse::acknowledge, {status});
            return 0;
        default:
            break;
    }
    queueResponse(CdcResponse::acknowledge, {status});
    switch (c) {
        case 0x07:
            return 3'386'880;
        case 0x12:
        case 0x1A:
            return 33'868;
        case 0x15:
        case 0x16:
            return seekTime(targetLba_);
        case 0x1E:
            return seekTime(0) + 30'000'000;
        default:
            return 0;
    }
}

CpuTicks CdController::execTableOfContents(std::uint8_t command) {
    psx::disc_toc::BcdPair pair;
    const bool answered =
        disc_ != nullptr && (command == 0x13 ? psx::disc_toc::track_range(*disc_, pair)
                                             : psx::disc_toc::track_start(*disc_, command_.parameters[0], pair));
    if (!answered)
        queueError(kErrorNoTableOfContents);
    else
        queueResponse(CdcResponse::acknowledge, {status_, pair.first, pair.second});
    return 0;
}

void CdController::completeCommand() {
    switch (command_.byte) {
        case 0x15:
        case 0x16:
            currentLba_ = targetLba_;
            status_ = kStatusMotorOn;
            break;
        case 0x0A:
            currentLba_ = 0;
            break;
        case 0x1A:
            queueResponse(CdcResponse::complete, {0x02, 0x00, 0x20, 0x00, 'S', 'C', 'E', 'A'});
            return;
        default:
            break;
    }
    queueResponse(CdcResponse::complete, {status_});
}

}  // namespace psx::cd
