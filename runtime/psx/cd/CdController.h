#pragma once

#include <array>
#include <cstdint>
#include <initializer_list>

#include "psx/cd/CdcResponse.h"
#include "psx/cd/ReadTiming.h"
#include "psx/frame/CpuTicks.h"

namespace psx::audio {
class XaStream;
}

namespace psx::cd {

class Disc;

// The console's CD-ROM controller as the guest sees it at its four registers
// and on DMA channel 3: the index register, the parameter FIFO, commands with
// their two-phase responses and timing, the response queue and its
// interrupt, continuous reading with one sector event per sector period,
// the data FIFO, and XA audio sectors routed to the XA stream. Time is
// counted in emulated CPU ticks from a bound tick source. Main thread only.
class CdController {
public:
    using TickSource = psx::frame::CpuTicks (*)(void* context);
    using RawSectorReader = bool (*)(Disc& disc, std::uint32_t lba, std::uint8_t* out2352);
    using SubqReader = bool (*)(Disc& disc, std::uint32_t lba, std::uint8_t* out8);

    static constexpr std::uint8_t kStatusError = 0x01;
    static constexpr std::uint8_t kStatusMotorOn = 0x02;
    static constexpr std::uint8_t kStatusReading = 0x20;
    static constexpr std::uint8_t kModeDoubleSpeed = 0x80;
    static constexpr std::uint8_t kModeXaAdpcm = 0x40;
    static constexpr std::uint8_t kModeWholeSector = 0x20;
    static constexpr std::uint8_t kModeSector2328 = 0x10;
    static constexpr std::uint8_t kModeXaFilter = 0x08;
    static constexpr psx::frame::CpuTicks kSinglePeriod = 451'584;
    static constexpr psx::frame::CpuTicks kDoublePeriod = 225'792;
    static constexpr unsigned kRawSectorBytes = 2352;
    static constexpr unsigned kDataFifoBytes = 2340;

    // Where a sector read in XA-ADPCM mode goes.
    enum class SectorRoute : std::uint8_t {
        data = 0,        // to the data FIFO, announced by INT1
        xaPlay = 1,      // XA audio that passes the filter: to the XA stream
        xaFiltered = 2,  // XA audio of another file or channel: dropped
    };

    // A response in the queue: its interrupt type and up to 8 bytes.
    struct Response {
        CdcResponse type = CdcResponse::none;
        std::array<std::uint8_t, 8> data{};
        std::uint8_t length = 0;
    };

    // Where a pending command stands; each phase ends at the command's deadline.
    enum class CommandPhase : std::uint8_t {
        starting = 0,           // written; its first parameter (if any) moves next
        movingParameters = 1,   // a parameter is on its way from the FIFO
        readyToExecute = 2,     // every parameter moved; runs and makes its first response
        secondResponseDue = 3,  // executed; its second response waits for the delay
    };

    struct Command {
        bool pending = false;
        std::uint8_t byte = 0;
        CommandPhase phase = CommandPhase::starting;
        std::uint8_t moved = 0;
        std::array<std::uint8_t, 16> parameters{};
        std::uint8_t count = 0;
        psx::frame::CpuTicks deadline = 0;
    };

    static constexpr unsigned kQueueEntries = 8;
    static constexpr unsigned kMaxOwed = 4;

    // Everything a save state carries of the controller: not its bindings,
    // the head's wait for an untaken sector nor the owed-completion hold.
    struct SavedState {
        unsigned index = 0;
        std::array<std::uint8_t, 16> parameterFifo{};
        unsigned parameterCount = 0;
        std::array<std::uint8_t, kDataFifoBytes> dataFifo{};
        unsigned dataCount = 0;
        unsigned dataPosition = 0;
        std::uint8_t interruptEnable = 0x1F;
        std::uint8_t status = kStatusMotorOn;
        std::int64_t currentLba = 0;
        std::int64_t targetLba = 0;
        std::array<std::uint8_t, 8> header{};
        bool headerValid = false;
        std::uint8_t mode = 0;
        std::uint8_t filterFile = 0;
        std::uint8_t filterChannel = 0;
        bool reading = false;
        bool firstSector = false;
        bool dataRequest = false;
        bool sectorPending = false;
        bool eventArmed = false;
        psx::frame::CpuTicks eventDeadline = 0;
        Command command;
        unsigned owedCount = 0;
        std::array<psx::frame::CpuTicks, kMaxOwed> owedDeadlines{};
        unsigned head = 0;
        unsigned tail = 0;
        unsigned readPosition = 0;
        std::uint64_t generation = 0;
        bool irqEdge = false;
        std::array<Response, kQueueEntries> queue{};
    };

    SavedState savedState() const;
    // The caller keeps every count, position and cursor inside the controller's stores.
    void restoreState(const SavedState& state);

    // Guest side.
    std::uint8_t read(unsigned reg);
    void write(unsigned reg, std::uint8_t value);
    // Fills `count` words (zero beyond the data FIFO) and returns how many came from the FIFO.
    unsigned dmaRead(std::uint32_t* words, unsigned count);

    // Owner and time side.
    void reset();
    void bindTickSource(void* context, TickSource source);
    // Runs what is due now; true when a response became current.
    bool service();
    bool nextDeadlineTicks(psx::frame::CpuTicks& out) const;

    // The index register (the register bank of reads and writes).
    unsigned bank() const { return index_; }
    std::uint8_t mode() const { return mode_; }
    std::uint8_t status() const { return status_; }
    // The head position (current LBA).
    std::uint32_t headLba() const { return static_cast<std::uint32_t>(currentLba_); }
    bool reading() const { return reading_; }
    // The interrupt edge toward I_STAT bit 2, consumed by the machine's interrupt latch.
    bool irqPending() const { return irqEdge_; }
    void clearIrqPending() { irqEdge_ = false; }

    // Partners, set by the owner when it wires its members.
    void setDisc(Disc* disc) { disc_ = disc; }
    void setXaStream(psx::audio::XaStream* stream) { xaStream_ = stream; }
    RawSectorReader rawSectorReader() const { return readRaw_; }
    Disc* disc() const { return disc_; }

    // Operations of the native CD library service.
    std::uint8_t currentIrqType() const;
    unsigned takeCurrentResponse(std::uint8_t* buffer, unsigned length);
    void issueCommand(std::uint8_t command);
    void beginRead(std::uint32_t lba);
    void setMode(std::uint8_t mode);
    void setFilter(std::uint8_t file, std::uint8_t channel);
    bool postDataReadyAfterRead(std::uint32_t lba, std::uint32_t sectors, std::uint8_t mode, ReadTiming timing);
    bool reachNextSector();
    bool getlocL(std::uint8_t* out8) const;
    bool getlocP(std::uint8_t* out8) const;
    SectorRoute sectorRoute(const std::uint8_t* sector) const;
    // While a sector is pending the head does not move on; kept across reset.
    void setHeadWaitsForGuest(bool waits) { headWaitsForGuest_ = waits; }
    bool headWaitsForGuest() const { return headWaitsForGuest_; }
    // While held, no owed read completion is announced.
    void setOwedCompletionHold(bool held) { owedHold_ = held; }
    bool owedCompletionHeld() const { return owedHold_; }

private:
    enum class SectorOutcome {
        none,
        dataReady,
        stopped
    };

    psx::frame::CpuTicks now() const;
    psx::frame::CpuTicks sectorPeriod() const;
    static psx::frame::CpuTicks sectorPeriod(std::uint8_t mode);

    // Responses.
    bool queueEmpty() const { return head_ == tail_; }
    const Response& responseEntry() const;
    bool queueResponse(CdcResponse type, std::initializer_list<std::uint8_t> bytes);
    bool queueResponse(CdcResponse type, const std::uint8_t* bytes, unsigned length);
    void becameCurrent();
    void acknowledge(std::uint8_t value);
    void writeInterruptEnable(std::uint8_t value);
    bool typeEnabled(CdcResponse type) const;
    void queueError(std::uint8_t reason);

    // Commands (CdControllerCommands.cpp).
    void scheduleCommand(std::uint8_t command);
    void serviceCommand(bool forceComplete);
    void takeNextParameter();
    psx::frame::CpuTicks execCommand();
    psx::frame::CpuTicks answerLocation(bool (CdController::*locate)(std::uint8_t*) const);
    psx::frame::CpuTicks execTableOfContents(std::uint8_t command);
    void finishCommandExecution(psx::frame::CpuTicks delay);
    void completeCommand();
    void retirePendingCommand(bool throughSecondResponse);
    psx::frame::CpuTicks seekTime(std::int64_t target) const;

    // Reading.
    void startContinuousRead();
    void stopContinuousRead();
    void cancelSectorEvent() { eventArmed_ = false; }
    void armSectorEvent(bool fromNow);
    SectorOutcome serviceDueSector();
    SectorOutcome serviceFirstSector();
    SectorOutcome serviceLaterSector();
    bool readSector(std::int64_t lba, std::uint8_t* raw);
    void takeHeader(const std::uint8_t* raw);
    void loadDataFifo(const std::uint8_t* raw);
    bool loadSector(std::int64_t lba);
    void clearDataFifo();
    void writeRequest(std::uint8_t value);
    void serviceOwedCompletion();

    unsigned index_ = 0;
    std::array<std::uint8_t, 16> parameterFifo_{};
    unsigned parameterCount_ = 0;
    std::array<std::uint8_t, kDataFifoBytes> dataFifo_{};
    unsigned dataCount_ = 0;
    unsigned dataPosition_ = 0;
    std::uint8_t interruptEnable_ = 0x1F;
    std::uint8_t status_ = kStatusMotorOn;
    // LBAs are kept wide and signed: a Setloc into the lead-in is below 0.
    std::int64_t currentLba_ = 0;
    std::int64_t targetLba_ = 0;
    std::array<std::uint8_t, 8> header_{};
    bool headerValid_ = false;
    std::uint8_t mode_ = 0;
    std::uint8_t filterFile_ = 0;
    std::uint8_t filterChannel_ = 0;
    bool reading_ = false;
    bool firstSector_ = false;
    bool dataRequest_ = false;
    bool sectorPending_ = false;
    bool headWaitsForGuest_ = false;
    bool eventArmed_ = false;
    psx::frame::CpuTicks eventDeadline_ = 0;
    Command command_;
    unsigned owedCount_ = 0;
    std::array<psx::frame::CpuTicks, kMaxOwed> owedDeadlines_{};
    bool owedHold_ = false;
    void* tickContext_ = nullptr;
    TickSource tickSource_ = nullptr;
    std::array<Response, kQueueEntries> queue_{};
    unsigned head_ = 0;
    unsigned tail_ = 0;
    unsigned readPosition_ = 0;
    std::uint64_t generation_ = 0;
    bool irqEdge_ = false;
    Disc* disc_ = nullptr;
    psx::audio::XaStream* xaStream_ = nullptr;
    RawSectorReader readRaw_ = nullptr;
    SubqReader readSubq_ = nullptr;
};

}  // namespace psx::cd
