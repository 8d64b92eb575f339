/*
 * Serves the title's CD library routines natively. bind points the machine's Cd at this object and
 * registers free service functions, which find the library again through core.devices.cd->library;
 * each reads MIPS argument registers and answers in v0. Command issue updates the guest work area,
 * the stock LBA, the XA stream and the controller. CdRead and CdGetSector copy raw sectors from
 * the disc into main RAM and advance the stock LBA. Data-ready callbacks either run in a loop
 * until a finite read ends, or are paced per display field by pumpStream, and the guest's
 * registers are restored around them.
 */
#include "psx/cd/StockLibcd.h"

#include <algorithm>
#include <array>
#include <optional>
#include <span>
#include <string>

#include "cpu/ExecutionBudget.h"
#include "cpu/execution.h"
#include "cpu/guest_call.h"
#include "keplin/log.h"
#include "psx/audio/XaStream.h"
#include "psx/cd/Cd.h"
#include "psx/cd/CdController.h"
#include "psx/cd/CdcResponse.h"
#include "psx/cd/Disc.h"
#include "psx/cd/cd_commands.h"
#include "psx/cd/cd_position.h"
#include "psx/cd/cd_ready_delivery.h"
#include "psx/cd/cd_stock_read_completion.h"
#include "psx/cd/log_channels.h"
#include "psx/cd/stock_cd_response.h"
#include "psx/core/Core.h"
#include "psx/frame/Timing.h"
#include "psx/hle/PlatformHle.h"
#include "psx/hle/gpr.h"

namespace psx::cd {
namespace {

using namespace psx::hle::gpr;
using psx::cpu::ExecutableWriteSource;

// Caps the callbacks for one finite read, so a guest that never issues Pause or Stop cannot keep
// the loop running forever.
constexpr unsigned kMaxReadyCallbacks = 65'535;
constexpr unsigned kFileNameCapacity = 80;  // 79 characters and the NUL
// Bytes of the file name copied into a CdSearchFile record, after its 8-byte header.
constexpr unsigned kRecordNameBytes = 16;
// CdGetSector delivers from this offset, so the guest receives the header bytes too.
constexpr std::uint32_t kRawDataStart = 12;  // the sector header; the sync pattern comes before it

constinit const keplin::Channel kCommandChannel{"cdcmd"};
constinit const keplin::Channel kPaceChannel{"cdpace"};

// What a CdRead stores of each sector, by its mode argument.
struct SectorLayout {
    // Bytes stored for each sector, and the offset within the raw sector where they begin.
    std::uint32_t bytes;
    std::uint32_t offset;
};

// Sector2328 wins when both bits are set. Mode 0 stores 2048 bytes starting at offset 24 of each
// raw sector.
SectorLayout sectorLayout(std::uint8_t mode) {
    if ((mode & CdController::kModeSector2328) != 0) {
        return {2328, 24};
    }
    if ((mode & CdController::kModeWholeSector) != 0) {
        return {2340, 12};
    }
    return {2048, 24};
}

// Commands whose parameters start with a position; applyCommand treats them as a Setloc too when
// parameters are given.
bool carriesPosition(std::uint8_t command) {
    return command == kCdPlay || command == kCdReadN || command == kCdSeekL || command == kCdSeekP ||
           command == kCdReadS;
}

// The guest's register file, put back however the scope is left.
class RegisterFileScope {
public:
    // Copies the whole register array here, and the destructor writes it back. Guest calls made in
    // the scope therefore leave the caller's registers as they were, even when the scope is left
    // early.
    explicit RegisterFileScope(Core& core) : core_(core), saved_(core.registers) {}
    ~RegisterFileScope() { core_.registers = saved_; }
    RegisterFileScope(const RegisterFileScope&) = delete;
    RegisterFileScope& operator=(const RegisterFileScope&) = delete;

private:
    Core& core_;
    std::array<unsigned, Core::kRegisterWords> saved_;
};

// A finite read being driven: the registers are saved and the driving flag
// set while it lives.
class FiniteReadDrive {
public:
    // registers_ is built before the flag is set. On exit the destructor body clears the flag
    // first, and only then are the registers restored. While set, the flag stops driveFiniteRead
    // from nesting.
    explicit FiniteReadDrive(Core& core) : registers_(core), cd_(*core.devices.cd) { cd_.finiteReadDriving = true; }
    ~FiniteReadDrive() { cd_.finiteReadDriving = false; }
    FiniteReadDrive(const FiniteReadDrive&) = delete;
    FiniteReadDrive& operator=(const FiniteReadDrive&) = delete;

private:
    RegisterFileScope registers_;
    Cd& cd_;
};

// One raw sector through the controller's reader of the disc.
bool readRawSector(const CdController& controller, std::uint32_t lba, std::uint8_t* out) {
    // Answers false when the controller has no reader or no disc; the callers then log and stop.
    const CdController::RawSectorReader reader = controller.rawSectorReader();
    Disc* const disc = controller.disc();
    return reader != nullptr && disc != nullptr && reader(*disc, lba, out);
}

// A destination run of `bytes` bytes that the guest names must lie in main RAM.
bool fitsMainRam(const Core& core, std::uint32_t address, std::uint64_t bytes) {
    // Rejects lengths above main RAM before narrowing to unsigned, so a large 64-bit total cannot
    // wrap into a small count.
    return bytes <= Core::kRamBytes && core.mappedMainRamRange(address, static_cast<unsigned>(bytes)).has_value();
}

void storeLanded(Core& core, std::uint32_t address, std::span<const std::uint8_t> bytes) {
    core.mem_write(address, bytes, ExecutableWriteSource::module_load);
}

// Needs bind to have set cd.library first.
StockLibcd& boundLibrary(Core* core) { return *core->devices.cd->library; }

// The platform services of the routines; each runs on the machine's bound library.
void readService(Core* core) { boundLibrary(core).serveRead(*core); }
void readSyncService(Core* core) { boundLibrary(core).serveReadSync(*core); }
void lowLevelCommandService(Core* core) { boundLibrary(core).serveCommand(*core, StockLibcd::CommandForm::lowLevel); }
void controlService(Core* core) { boundLibrary(core).serveCommand(*core, StockLibcd::CommandForm::control); }
void controlFireService(Core* core) { boundLibrary(core).serveCommand(*core, StockLibcd::CommandForm::controlFire); }
void syncService(Core* core) { boundLibrary(core).serveSync(*core); }
void searchFileService(Core* core) { boundLibrary(core).serveSearchFile(*core); }
void getSectorService(Core* core) { boundLibrary(core).serveGetSector(*core); }

// The library takes a stream sector before its callback runs: the data-ready
// response is answered once, and a head that waits for the guest moves on.
void takeStreamSector(Core& core) {
    std::array<std::uint8_t, 1> status{};
    // Answers the pending data-ready response, then sends Discard and Request, in that order.
    acknowledgeCurrentCdResponse(core, status);
    CdController& controller = *core.devices.cdController;
    writeCdRequest(controller, kDiscardData);
    writeCdRequest(controller, kRequestData);
}

}  // namespace

// ---- binding ------------------------------------------------------------

void StockLibcd::bind(Cd& cd, CdController& controller, psx::hle::PlatformHle& services) {
    // Must happen before any served routine runs, because every service finds the library through
    // cd.library.
    cd.library = this;
    // The head waits for the guest only when a callback variable exists and callbacks are not
    // delivered from the CD interrupt.
    controller.setHeadWaitsForGuest(readyCallbackSlot != 0 && !deliversOnInterrupt());
    services.bindStock(read, readService);
    services.bindStock(readSync, readSyncService);
    services.bindStock(command, lowLevelCommandService);
    services.bindStock(control, controlService);
    // CdControlB shares CdControl's handler and its result convention.
    services.bindStock(controlB, controlService);
    services.bindStock(controlFire, controlFireService);
    services.bindStock(sync, syncService);
    services.bindStock(searchFile, searchFileService);
    services.bindStock(getSector, getSectorService);
}

// ---- commands -----------------------------------------------------------

void StockLibcd::serveCommand(Core& core, CommandForm form) {
    // a0 is the command, a1 the parameter pointer and a2 the result buffer; CdControlF has no
    // buffer, so 0 is passed.
    const auto commandByte = static_cast<std::uint8_t>(core.gpr(kA0));
    const std::uint32_t parameters = core.gpr(kA1);
    const std::uint32_t result = form == CommandForm::controlFire ? 0 : core.gpr(kA2);
    // The library state and the controller are updated first; only then is the command begun with
    // its result buffer.
    applyCommand(core, commandByte, parameters);
    const bool accepted = beginStockCommand(core, {commandByte, parameters}, result);
    // A rejected low-level issue answers 1; a rejected CdControl answers 0.
    if (form == CommandForm::lowLevel) {
        core.gpr(kV0) = accepted ? 0 : 1;
    } else {
        core.gpr(kV0) = accepted ? 1 : 0;
    }
}

void StockLibcd::applyCommand(Core& core, std::uint8_t commandByte, std::uint32_t parameters) {
    Cd& cd = *core.devices.cd;
    CdController& controller = *core.devices.cdController;
    psx::audio::XaStream& xaStream = *core.devices.xaStream;
    // Reads the four parameter bytes only while the channel is enabled; with no parameter pointer
    // they stay zero.
    if (kCommandChannel.enabled()) {
        std::array<unsigned, 4> p{};
        for (unsigned i = 0; i < p.size() && parameters != 0; ++i) {
            p[i] = core.mem_r8(parameters + i);
        }
        keplin::debug(kCommandChannel, "cmd=0x{:02X} param=[{:02X} {:02X} {:02X} {:02X}] mode={} ra=0x{:08X}",
                      commandByte, p[0], p[1], p[2], p[3], core.gpr(kA3), core.gpr(kRa));
    }
    workArea.publish(core, commandByte, parameters);
    // With a null parameter pointer, setStockPosition does nothing, so the earlier position stays.
    if (commandByte == kCdSetloc) {
        setStockPosition(core, parameters, "setloc");
    } else if (carriesPosition(commandByte)) {
        setStockPosition(core, parameters, "implicit setloc");
    }
    // Gives 0 for every index when no parameter pointer was passed.
    auto parameter = [&](unsigned i) {
        return parameters != 0 ? static_cast<std::uint8_t>(core.mem_r8(parameters + i)) : std::uint8_t{0};
    };
    switch (commandByte) {
        case kCdReadN:
        case kCdReadS:
            xaStream.start();
            // With no stock position (-1), the stream state still starts, but the controller's
            // read is not begun.
            if (cd.stockLba >= 0) {
                controller.beginRead(static_cast<std::uint32_t>(cd.stockLba));
            }
            cd.streamActive = true;
            // Makes the next pumpStream record its baseline field and head position.
            cd.streamProgress.started = false;
            // When no native CdRead is served, this drives the finite read synchronously, inside
            // the command.
            readStarted(core);
            break;
        // Stop and Pause end both kinds of read and are still passed on to the controller.
        case kCdStop:
        case kCdPause:
            xaStream.stop();
            cd.finiteReadActive = false;
            cd.streamActive = false;
            controller.issueCommand(commandByte);
            break;
        case kCdSetfilter:
            controller.setFilter(parameter(0), parameter(1));
            break;
        case kCdSetmode:
            controller.setMode(parameter(0));
            break;
        default:
            break;
    }
    core.irqStatLatch();
}

void StockLibcd::serveReadSync(Core& core) {
    // CdReadSync publishes an empty response to a1 and answers 0.
    Cd::StockResponse{}.publish(core, core.gpr(kA1));
    core.gpr(kV0) = 0;
}

void StockLibcd::serveSync(Core& core) {
    // CdSync publishes the current response to a1 and answers 2.
    core.devices.cd->response.publish(core, core.gpr(kA1));
    core.gpr(kV0) = 2;
}

// ---- reads --------------------------------------------------------------

void StockLibcd::serveRead(Core& core) {
    Cd& cd = *core.devices.cd;
    const CdController& controller = *core.devices.cdController;
    const std::uint32_t sectors = core.gpr(kA0);
    const std::uint32_t destination = core.gpr(kA1);
    const auto mode = static_cast<std::uint8_t>(core.gpr(kA2));
    // v0 stays 0 on every failure path; only a complete read sets it to 1.
    core.gpr(kV0) = 0;
    if (cd.stockLba < 0) {
        keplin::error(channel::kCd, "CdRead({} sectors) with no Setloc; the drive was never positioned", sectors);
        return;
    }
    const SectorLayout layout = sectorLayout(mode);
    // The product is taken in 64 bits: 0x200000 sectors of 2340 bytes come to 4,907,335,680, which
    // would overflow 32 bits.
    const std::uint64_t total = std::uint64_t{sectors} * layout.bytes;
    // A read of zero sectors skips the RAM check, stores nothing and still answers 1.
    if (total != 0 && !fitsMainRam(core, destination, total)) {
        keplin::error(channel::kCd,
                      "CdRead({} sectors x {} bytes) -> 0x{:08X} does not fit guest main RAM; nothing read", sectors,
                      layout.bytes, destination);
        return;
    }
    const auto first = static_cast<std::uint32_t>(cd.stockLba);
    std::array<std::uint8_t, Cd::kRawSectorBytes> raw{};
    std::uint32_t address = destination;
    for (std::uint32_t i = 0; i < sectors; ++i) {
        // On a failure, the sectors already stored stay in RAM, stockLba is not advanced and v0
        // stays 0.
        if (!readRawSector(controller, first + i, raw.data())) {
            keplin::error(channel::kCd,
                          "CdRead: LBA {} unreadable at sector {}/{}; {} sector(s) delivered, the rest not written",
                          first + i, i, sectors, i);
            return;
        }
        // With mode 0, each sector stores raw bytes 24 to 2071 and the destination advances by
        // 2048.
        storeLanded(core, address, std::span(raw).subspan(layout.offset, layout.bytes));
        address += layout.bytes;
    }
    // Moves the stock position past the read and drops the CdGetSector buffer, so the next
    // CdGetSector loads fresh at the new LBA.
    cd.stockLba += static_cast<std::int32_t>(sectors);
    cd.dropSectorBuffer();
    cd.finiteReadActive = false;
    keplin::debug(channel::kCd, "CdRead {} sector(s) x {} bytes from LBA {} -> 0x{:08X} (mode 0x{:02X})", sectors,
                  layout.bytes, first, destination, mode);
    // total fits in 32 bits, because fitsMainRam limited it to the size of main RAM.
    const StockReadLanding landing{first, sectors, destination, static_cast<std::uint32_t>(total)};
    announceStockReadLanding(core, landing);
    readLanded(core, landing, mode);
    core.gpr(kV0) = 1;
}

void StockLibcd::serveGetSector(Core& core) {
    Cd& cd = *core.devices.cd;
    const CdController& controller = *core.devices.cdController;
    const std::uint32_t destination = core.gpr(kA0);
    const std::uint32_t words = core.gpr(kA1);
    // The results are the reverse of CdRead: 1 on failure and 0 only once every byte is delivered.
    core.gpr(kV0) = 1;
    if (cd.stockLba < 0) {
        keplin::error(channel::kCd, "CdGetSector(dest=0x{:08X}, {} words) with no Setloc; no sector to serve",
                      destination, words);
        return;
    }
    const std::uint64_t total = std::uint64_t{words} * 4;
    if (total != 0 && !fitsMainRam(core, destination, total)) {
        keplin::error(channel::kCd,
                      "CdGetSector(dest=0x{:08X}, {} words) does not fit guest main RAM; nothing delivered",
                      destination, words);
        return;
    }
    std::uint64_t delivered = 0;
    while (delivered < total) {
        // Loads the sector at stockLba only when the buffer is used up. The buffer persists across
        // calls, so a request can continue partway through a sector.
        if (cd.sectorCursor >= cd.sectorEnd) {
            const auto lba = static_cast<std::uint32_t>(cd.stockLba);
            if (!readRawSector(controller, lba, cd.sectorBuffer.data())) {
                keplin::error(channel::kCd,
                              "CdGetSector: LBA {} unreadable; {} of {} bytes delivered, rest not written", lba,
                              delivered, total);
                return;
            }
            const std::array<std::uint8_t, Cd::kRawSectorBytes>& raw = cd.sectorBuffer;
            cd.bufferedLba = cd.stockLba;
            keplin::debug(channel::kCd, "sector LBA {} header {:02X}:{:02X}:{:02X} mode {:02X}", lba, raw[12], raw[13],
                          raw[14], raw[15]);
            // Each sector is delivered from kRawDataStart to its end.
            cd.sectorCursor = kRawDataStart;
            cd.sectorEnd = Cd::kRawSectorBytes;
            ++cd.stockLba;
        }
        // With 100 bytes left in the sector and 400 requested, 100 are copied now and the next
        // sector supplies the rest.
        const auto count =
            static_cast<std::uint32_t>(std::min<std::uint64_t>(total - delivered, cd.sectorEnd - cd.sectorCursor));
        storeLanded(core, destination + static_cast<std::uint32_t>(delivered),
                    std::span(cd.sectorBuffer).subspan(cd.sectorCursor, count));
        cd.sectorCursor += count;
        delivered += count;
    }
    keplin::debug(channel::kCd, "CdGetSector {} words -> 0x{:08X} (sector LBA {}, cursor {}/{})", words, destination,
                  cd.bufferedLba, cd.sectorCursor, cd.sectorEnd);
    core.gpr(kV0) = 0;
}

// ---- files --------------------------------------------------------------

void StockLibcd::serveSearchFile(Core& core) {
    Cd& cd = *core.devices.cd;
    const std::uint32_t record = core.gpr(kA0);
    std::array<char, kFileNameCapacity> text{};
    // The name holds at most 79 characters; backslashes become slashes before the disc is
    // searched.
    const std::size_t length = core.readCString(core.gpr(kA1), text.data(), text.size());
    std::string name(text.data(), length);
    std::replace(name.begin(), name.end(), '\\', '/');
    std::string refusal;
    const std::optional<IsoExtent> file = core.devices.disc->findFile(name, refusal);
    if (!file) {
        keplin::error(channel::kCd, "CdSearchFile: '{}' not found on the disc image: {}", name, refusal);
        core.gpr(kV0) = 0;
        return;
    }
    // Adds the 150 lead-in sectors, the reverse of setStockPosition: LBA 16 becomes 166, stored as
    // 00:02:16.
    const std::uint32_t sector = file->lba + 150;
    // Record layout: bytes 0-2 hold the BCD position, byte 3 is zero, bytes 4-7 hold the size with
    // the low byte first, and bytes 8-23 hold the name, cut to 16 with no terminator when that
    // long.
    std::array<std::uint8_t, 8 + kRecordNameBytes> bytes{};
    bytes[0] = toBcd(sector / 4'500);
    bytes[1] = toBcd(sector / 75 % 60);
    bytes[2] = toBcd(sector % 75);
    for (unsigned i = 0; i < 4; ++i) {
        bytes[4 + i] = static_cast<std::uint8_t>(file->size >> (8 * i));
    }
    std::copy_n(name.begin(), std::min<std::size_t>(name.size(), kRecordNameBytes), bytes.begin() + 8);
    core.mem_write(record, bytes, ExecutableWriteSource::mapped_store);
    // Positions the library at the file's start. v0 holds the record's address, or 0 when the file
    // is not found.
    cd.stockLba = static_cast<std::int32_t>(file->lba);
    cd.dropSectorBuffer();
    keplin::debug(channel::kCd, "CdSearchFile '{}' -> LBA {}, {} bytes", name, file->lba, file->size);
    core.gpr(kV0) = record;
}

// ---- ready callbacks ----------------------------------------------------

psx::cpu::ExecutionResult StockLibcd::callReady(Core& core, unsigned callback) {
    const std::array<unsigned, 2> arguments{1, 0};
    // The callback runs within the current turn's execution budget.
    return psx::cpu::dispatchGuestWithArguments(core, callback, arguments,
                                                psx::cpu::ExecutionBudget::currentTurn(core));
}

void StockLibcd::readStarted(Core& core) {
    // Only when no native CdRead is served; otherwise the read is completed by serveRead.
    if (read == 0) {
        driveFiniteRead(core);
    }
}

// Does nothing by default; this is a hook for overriding.
void StockLibcd::readLanded(Core&, const StockReadLanding&, unsigned char) {}

void StockLibcd::driveFiniteRead(Core& core) {
    Cd& cd = *core.devices.cd;
    // Returns when there is no callback variable or a drive is already running; the second case
    // covers a callback that issues ReadN again.
    if (readyCallbackSlot == 0 || cd.finiteReadDriving) {
        return;
    }
    // Pause or Stop, through applyCommand, clears this flag and ends the loop.
    cd.finiteReadActive = true;
    unsigned calls = 0;
    {
        const FiniteReadDrive drive(core);
        while (cd.finiteReadActive && calls < kMaxReadyCallbacks) {
            // Read again each round, because the callback may replace or clear its own variable.
            const unsigned callback = core.mem_r32(readyCallbackSlot);
            if (callback == 0) {
                break;
            }
            ++calls;
            psx::cpu::ExecutionResult result = callReady(core, callback);
            // A run that did not return normally is completed or passed on. The read stays active,
            // and the drive's scope still restores the registers and clears the flag.
            if (!result.returned()) {
                psx::cpu::completeOrPropagate(core, std::move(result));
                return;
            }
        }
    }
    // Reaching the cap while the read is still active abandons the read.
    if (cd.finiteReadActive && calls == kMaxReadyCallbacks) {
        cd.finiteReadActive = false;
        keplin::error(channel::kCd,
                      "stock read did not terminate after {} sectors; the guest never issued Pause/Stop. Read "
                      "abandoned; treat its data as incomplete.",
                      calls);
        return;
    }
    keplin::debug(channel::kCd, "stock read complete: {} ready-callback invocation(s)", calls);
}

void StockLibcd::pumpStream(Core& core, int budget) {
    Cd& cd = *core.devices.cd;
    psx::frame::Timing& timing = *core.devices.timing;
    // Nothing is pumped without a positive budget, an active stream and a nonzero callback.
    if (budget <= 0 || !cd.streamActive || readyCallbackSlot == 0 || core.mem_r32(readyCallbackSlot) == 0) {
        return;
    }
    CdController& controller = *core.devices.cdController;
    StreamProgress& progress = cd.streamProgress;
    const std::uint64_t field = timing.displayField().field;
    if (!progress.started) {
        // The first pump records the current field and head position as the baseline.
        progress = {field, controller.headLba(), true};
    }
    const std::uint64_t elapsed = field - progress.startField;
    // A head behind its start position counts as zero sectors passed.
    const std::uint64_t passed =
        controller.headLba() > progress.startLba ? controller.headLba() - progress.startLba : 0;
    const bool doubleSpeed = (controller.mode() & CdController::kModeDoubleSpeed) != 0;
    // Sectors due, from the fields elapsed at the drive's speed and from the sectors already
    // passed; 0 means the drive is already ahead.
    const unsigned due = streamSectorsDue(elapsed, doubleSpeed, timing.displayFieldRate(), passed);
    if (due == 0) {
        keplin::debug(kPaceChannel, "holding: the head passed {} sector(s) in {} field(s) at {}/s; the drive is ahead",
                      passed, elapsed, doubleSpeed ? 150 : 75);
        return;
    }
    constexpr auto kDataReady = static_cast<std::uint8_t>(CdcResponse::dataReady);
    const RegisterFileScope registers(core);
    // A due count of 5 with a budget of 2 gives 2 rounds.
    const unsigned rounds = std::min(due, static_cast<unsigned>(budget));
    for (unsigned i = 0; i < rounds && cd.streamActive; ++i) {
        timing.serviceCdc();
        // With no data-ready pending, the controller is moved to the next sector; if that fails,
        // pacing stops.
        if (controller.currentIrqType() != kDataReady && !controller.reachNextSector()) {
            break;
        }
        // Reaching the next sector without raising data-ready uses up this round without a
        // callback.
        if (controller.currentIrqType() != kDataReady) {
            continue;
        }
        const unsigned callback = core.mem_r32(readyCallbackSlot);
        if (callback == 0) {
            break;
        }
        takeStreamSector(core);
        // Stops when the callback did not complete; the register scope still restores the guest's
        // registers.
        if (!psx::cpu::completeOrPropagate(core, callReady(core, callback))) {
            return;
        }
    }
}

}  // namespace psx::cd
