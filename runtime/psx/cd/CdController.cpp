/*
 * Emulates the CD-ROM controller's four guest registers, with an index selecting their meaning, a
 * ring of interrupt responses whose head is the current interrupt, and a data FIFO filled from raw
 * disc sectors. Time comes from a bound CPU tick source. service() runs sector events that are
 * due, announces owed completions of natively performed reads, then services commands, and it
 * reports through generation_ whether a new response became current. During a continuous read, a
 * data sector is announced and loaded when the guest sets the request bit, while a matching XA
 * audio sector goes to the XA stream with no response.
 */
#include "psx/cd/CdController.h"

#include <algorithm>
#include <cstring>

#include "keplin/log.h"
#include "psx/audio/XaStream.h"
#include "psx/cd/Disc.h"
#include "psx/cd/log_channels.h"

namespace psx::cd {
namespace {

constinit const keplin::Channel kPace{"cdcpace"};

// The index/status register (register 0 read).
constexpr std::uint8_t kIndexBits = 0x03;
constexpr std::uint8_t kParameterFifoEmpty = 0x08;
constexpr std::uint8_t kParameterFifoNotFull = 0x10;
constexpr std::uint8_t kResponseFifoNotEmpty = 0x20;
constexpr std::uint8_t kDataFifoNotEmpty = 0x40;
constexpr std::uint8_t kCommandBusy = 0x80;

// The interrupt registers (register 3, banks 0 and 1): the three unused bits read as ones.
constexpr std::uint8_t kInterruptUnusedBits = 0xE0;
constexpr std::uint8_t kInterruptTypeBits = 0x1F;
constexpr std::uint8_t kAcknowledgeResponse = 0x07;
constexpr std::uint8_t kClearParameterFifo = 0x40;

// The request register (register 3, bank 0).
constexpr std::uint8_t kRequestData = 0x80;
constexpr std::uint8_t kRequestWrite = 0x40;

// A raw sector: sync, header (minute, second, frame, mode), subheader, data.
constexpr unsigned kHeader = 12;
constexpr unsigned kHeaderMode = 15;
constexpr std::uint8_t kMode2 = 2;
constexpr unsigned kSubheader = 16;
constexpr unsigned kData = 24;
constexpr unsigned kDataBytes = 2048;
constexpr unsigned kForm2Bytes = 2328;
constexpr unsigned kWholeSectorBytes = CdController::kDataFifoBytes;
// How much of a whole-sector FIFO a guest reads before the next sector may load.
constexpr unsigned kWholeSectorPayload = 2060;
constexpr std::uint8_t kSubmodeAudio = 0x04;
constexpr std::uint8_t kSubmodeForm2 = 0x20;
constexpr std::uint8_t kSubmodeRealTime = 0x40;

// The default disc readers, installed by reset() behind the readRaw_ and readSubq_ pointers.
bool readDiscRaw(Disc& disc, std::uint32_t lba, std::uint8_t* out2352) {
    return disc.readRaw(lba, out2352, Disc::kRawSectorBytes);
}

bool readDiscSubq(Disc& disc, std::uint32_t lba, std::uint8_t* out8) { return disc.subqPosition(lba, out8); }

}  // namespace

// ---- guest side ---------------------------------------------------------

std::uint8_t CdController::read(unsigned reg) {
    // The status byte combines index and flags: index 1 with an empty parameter FIFO and unread
    // response bytes gives 0x01|0x08|0x10|0x20 = 0x39. Busy stays set while a command is pending,
    // unless only its second response remains due.
    switch (reg & 3) {
        case 0: {
            const Response& entry = responseEntry();
            std::uint8_t value = static_cast<std::uint8_t>(index_);
            value |= parameterCount_ == 0 ? kParameterFifoEmpty : 0;
            value |= parameterCount_ < parameterFifo_.size() ? kParameterFifoNotFull : 0;
            value |= readPosition_ < entry.length ? kResponseFifoNotEmpty : 0;
            value |= dataRequest_ && dataPosition_ < dataCount_ ? kDataFifoNotEmpty : 0;
            value |= command_.pending && command_.phase != CommandPhase::secondResponseDue ? kCommandBusy : 0;
            return value;
        }
        case 1: {
            const Response& entry = responseEntry();
            // Once the entry's bytes run out this returns 0 and stops advancing.
            return readPosition_ < entry.length ? entry.data[readPosition_++] : 0;
        }
        case 2: {
            if (!dataRequest_ || dataPosition_ >= dataCount_) {
                return 0;
            }
            const std::uint8_t byte = dataFifo_[dataPosition_++];
            // Reading the last byte empties the FIFO and drops the request, so further reads
            // return 0 until the next request.
            if (dataPosition_ == dataCount_) {
                clearDataFifo();
                dataRequest_ = false;
            }
            return byte;
        }
        default:
            // Odd indexes read the current interrupt type and even indexes read the enable mask,
            // both with the three unused bits set.
            if ((index_ & 1) != 0) {
                return static_cast<std::uint8_t>(kInterruptUnusedBits | currentIrqType());
            }
            return static_cast<std::uint8_t>(interruptEnable_ | kInterruptUnusedBits);
    }
}

void CdController::write(unsigned reg, std::uint8_t value) {
    switch (reg & 3) {
        case 0:
            index_ = value & kIndexBits;
            return;
        case 1:
            // Command and parameter bytes are taken only at index 0; a parameter written to a full
            // FIFO is dropped.
            if (index_ == 0) {
                scheduleCommand(value);
            }
            return;
        case 2:
            if (index_ == 0 && parameterCount_ < parameterFifo_.size()) {
                parameterFifo_[parameterCount_++] = value;
            } else if (index_ == 1) {
                writeInterruptEnable(value);
            }
            return;
        default:
            if (index_ == 0) {
                writeRequest(value);
            } else if (index_ == 1) {
                acknowledge(value);
            }
            return;
    }
}

unsigned CdController::dmaRead(std::uint32_t* words, unsigned count) {
    // The whole destination is zeroed first, so words left undelivered read as 0. For a 2048-byte
    // FIFO and a count of 600, words 0..511 get data, 512..599 stay zero, and the drained FIFO is
    // cleared.
    std::fill_n(words, count, 0u);
    if (!dataRequest_) {
        return 0;
    }
    unsigned delivered = 0;
    while (delivered < count && dataPosition_ + 4 <= dataCount_) {
        std::memcpy(&words[delivered++], dataFifo_.data() + dataPosition_, 4);
        dataPosition_ += 4;
    }
    if (dataPosition_ >= dataCount_) {
        clearDataFifo();
        dataRequest_ = false;
    }
    return delivered;
}

// ---- owner and time side ------------------------------------------------

void CdController::reset() {
    // The head wait policy, disc and XA stream survive the reset. Everything else, including the
    // tick source binding, takes its default-constructed value.
    const bool waits = headWaitsForGuest_;
    Disc* disc = disc_;
    psx::audio::XaStream* stream = xaStream_;
    *this = CdController{};
    headWaitsForGuest_ = waits;
    disc_ = disc;
    xaStream_ = stream;
    readRaw_ = &readDiscRaw;
    readSubq_ = &readDiscSubq;
}

// Excludes the wiring (disc, readers, XA stream, tick source), headWaitsForGuest_ and owedHold_,
// which restoreState leaves as they are.
CdController::SavedState CdController::savedState() const {
    return {index_,         parameterFifo_,   parameterCount_, dataFifo_,      dataCount_,
            dataPosition_,  interruptEnable_, status_,         currentLba_,    targetLba_,
            header_,        headerValid_,     mode_,           filterFile_,    filterChannel_,
            reading_,       firstSector_,     dataRequest_,    sectorPending_, eventArmed_,
            eventDeadline_, command_,         owedCount_,      owedDeadlines_, head_,
            tail_,          readPosition_,    generation_,     irqEdge_,       queue_};
}

void CdController::restoreState(const SavedState& state) {
    index_ = state.index;
    parameterFifo_ = state.parameterFifo;
    parameterCount_ = state.parameterCount;
    dataFifo_ = state.dataFifo;
    dataCount_ = state.dataCount;
    dataPosition_ = state.dataPosition;
    interruptEnable_ = state.interruptEnable;
    status_ = state.status;
    currentLba_ = state.currentLba;
    targetLba_ = state.targetLba;
    header_ = state.header;
    headerValid_ = state.headerValid;
    mode_ = state.mode;
    filterFile_ = state.filterFile;
    filterChannel_ = state.filterChannel;
    reading_ = state.reading;
    firstSector_ = state.firstSector;
    dataRequest_ = state.dataRequest;
    sectorPending_ = state.sectorPending;
    eventArmed_ = state.eventArmed;
    eventDeadline_ = state.eventDeadline;
    command_ = state.command;
    owedCount_ = state.owedCount;
    owedDeadlines_ = state.owedDeadlines;
    head_ = state.head;
    tail_ = state.tail;
    readPosition_ = state.readPosition;
    generation_ = state.generation;
    irqEdge_ = state.irqEdge;
    queue_ = state.queue;
}

void CdController::bindTickSource(void* context, TickSource source) {
    tickContext_ = context;
    tickSource_ = source;
}

// Without a tick source, time reads 0, so deadlines above zero never come due.
psx::frame::CpuTicks CdController::now() const { return tickSource_ != nullptr ? tickSource_(tickContext_) : 0; }

psx::frame::CpuTicks CdController::sectorPeriod(std::uint8_t mode) {
    return (mode & kModeDoubleSpeed) != 0 ? kDoublePeriod : kSinglePeriod;
}

psx::frame::CpuTicks CdController::sectorPeriod() const { return sectorPeriod(mode_); }

bool CdController::service() {
    const std::uint64_t before = generation_;
    // serviceDueSector disarms the event, and the reading paths rearm it from the old deadline, so
    // a late call catches up on XA sectors that produce no response. The loop ends at the first
    // data-ready or stop, so at most one such response is produced per call.
    while (eventArmed_ && now() >= eventDeadline_) {
        const SectorOutcome outcome = serviceDueSector();
        if (outcome != SectorOutcome::none) {
            break;
        }
    }
    serviceOwedCompletion();
    serviceCommand(false);
    return generation_ != before;
}

// The earliest of the armed sector event, the pending command and the first owed completion; for
// an event at 1000 and a command at 800 this gives 800. It returns false when none exists.
bool CdController::nextDeadlineTicks(psx::frame::CpuTicks& out) const {
    bool found = false;
    auto consider = [&](psx::frame::CpuTicks deadline) {
        out = found ? std::min(out, deadline) : deadline;
        found = true;
    };
    if (eventArmed_) {
        consider(eventDeadline_);
    }
    if (command_.pending) {
        consider(command_.deadline);
    }
    if (owedCount_ != 0) {
        consider(owedDeadlines_[0]);
    }
    return found;
}

// ---- responses ----------------------------------------------------------

// The current entry, or the last one when the queue is empty: its unread
// bytes stay readable after it was acknowledged.
const CdController::Response& CdController::responseEntry() const {
    // The queue is empty when head_ equals tail_; the entry before head_ is then the last one
    // acknowledged.
    return queue_[queueEmpty() ? (head_ + kQueueEntries - 1) % kQueueEntries : head_];
}

std::uint8_t CdController::currentIrqType() const {
    // With nothing queued, the flag register reads only the unused bits, 0xE0.
    return queueEmpty() ? 0 : static_cast<std::uint8_t>(queue_[head_].type);
}

// Shares readPosition_ with register 1, so bytes taken here are no longer readable by the guest.
unsigned CdController::takeCurrentResponse(std::uint8_t* buffer, unsigned length) {
    const Response& entry = responseEntry();
    unsigned count = 0;
    while (count < length && readPosition_ < entry.length) {
        buffer[count++] = entry.data[readPosition_++];
    }
    return count;
}

bool CdController::typeEnabled(CdcResponse type) const {
    // Only the low five enable bits count; type 3 under an enable of 0x1F is enabled.
    return (static_cast<std::uint8_t>(type) & interruptEnable_ & kInterruptTypeBits) != 0;
}

void CdController::becameCurrent() {
    readPosition_ = 0;
    // Bumping generation_ is what makes service() report a new response.
    ++generation_;
    if (typeEnabled(queue_[head_].type)) {
        irqEdge_ = true;
    }
}

bool CdController::queueResponse(CdcResponse type, const std::uint8_t* bytes, unsigned length) {
    // One slot always stays empty to tell full from empty, so the ring holds kQueueEntries - 1
    // responses. A new entry becomes current only if the queue was empty; otherwise it waits for
    // acknowledgements.
    const unsigned next = (tail_ + 1) % kQueueEntries;
    if (next == head_) {
        return false;
    }
    const bool wasEmpty = queueEmpty();
    Response& entry = queue_[tail_];
    entry.type = type;
    // Payloads longer than the entry are cut short, and the unused bytes read as zero.
    entry.length = static_cast<std::uint8_t>(std::min<unsigned>(length, entry.data.size()));
    entry.data.fill(0);
    std::copy_n(bytes, entry.length, entry.data.begin());
    tail_ = next;
    if (wasEmpty) {
        becameCurrent();
    }
    return true;
}

bool CdController::queueResponse(CdcResponse type, std::initializer_list<std::uint8_t> bytes) {
    return queueResponse(type, bytes.begin(), static_cast<unsigned>(bytes.size()));
}

void CdController::queueError(std::uint8_t reason) {
    // Status with the error bit, then the reason; the response is lost if the queue is full.
    queueResponse(CdcResponse::error, {static_cast<std::uint8_t>(status_ | kStatusError), reason});
}

void CdController::acknowledge(std::uint8_t value) {
    // Any of the low three bits pops the current response, and the next one, if any, becomes
    // current and may raise an edge. Bit 6 clears parameters independently of this.
    if ((value & kAcknowledgeResponse) != 0 && !queueEmpty()) {
        head_ = (head_ + 1) % kQueueEntries;
        if (!queueEmpty()) {
            becameCurrent();
        }
    }
    if ((value & kClearParameterFifo) != 0) {
        parameterCount_ = 0;
    }
}

void CdController::writeInterruptEnable(std::uint8_t value) {
    const bool wasEnabled = !queueEmpty() && typeEnabled(queue_[head_].type);
    interruptEnable_ = value;
    // An edge is raised only when the current type goes from disabled to enabled.
    if (!queueEmpty() && !wasEnabled && typeEnabled(queue_[head_].type)) {
        irqEdge_ = true;
    }
}

// ---- reading ------------------------------------------------------------

CdController::SectorRoute CdController::sectorRoute(const std::uint8_t* sector) const {
    // A sector is audio only with XA ADPCM mode on, a mode-2 header, and audio, form-2 and
    // real-time submode bits all set. Under the filter, audio from another file or channel becomes
    // xaFiltered: it is neither delivered nor played.
    constexpr std::uint8_t kXaAudio = kSubmodeAudio | kSubmodeForm2 | kSubmodeRealTime;
    if ((mode_ & kModeXaAdpcm) == 0 || sector[kHeaderMode] != kMode2 ||
        (sector[kSubheader + 2] & kXaAudio) != kXaAudio) {
        return SectorRoute::data;
    }
    if ((mode_ & kModeXaFilter) == 0) {
        return SectorRoute::xaPlay;
    }
    return sector[kSubheader] == filterFile_ && sector[kSubheader + 1] == filterChannel_ ? SectorRoute::xaPlay
                                                                                         : SectorRoute::xaFiltered;
}

bool CdController::readSector(std::int64_t lba, std::uint8_t* raw) {
    // Negative LBAs, LBAs beyond 32 bits, and a missing disc or reader all fail without reading.
    return disc_ != nullptr && readRaw_ != nullptr && lba >= 0 && lba <= UINT32_MAX &&
           readRaw_(*disc_, static_cast<std::uint32_t>(lba), raw);
}

void CdController::takeHeader(const std::uint8_t* raw) {
    std::copy_n(raw + kHeader, header_.size(), header_.begin());
    // Makes getlocL answer from this sector's header.
    headerValid_ = true;
}

void CdController::clearDataFifo() {
    dataCount_ = 0;
    dataPosition_ = 0;
}

void CdController::loadDataFifo(const std::uint8_t* raw) {
    unsigned size = kDataBytes;
    unsigned offset = kData;
    // The 2328-byte mode wins over whole-sector mode: 2048 bytes from offset 24 by default, 2328
    // from 24, or a whole-sector FIFO starting at the header at offset 12.
    if ((mode_ & kModeSector2328) != 0) {
        size = kForm2Bytes;
    } else if ((mode_ & kModeWholeSector) != 0) {
        size = kWholeSectorBytes;
        offset = kHeader;
    }
    std::copy_n(raw + offset, size, dataFifo_.begin());
    dataCount_ = size;
    dataPosition_ = 0;
    keplin::debug(channel::kCdc, "sector file={} chan={} submode=0x{:02X} -> data FIFO {}@{}", raw[kSubheader],
                  raw[kSubheader + 1], raw[kSubheader + 2], size, offset);
}

bool CdController::loadSector(std::int64_t lba) {
    std::array<std::uint8_t, kRawSectorBytes> raw{};
    // On failure the previous header stays and the FIFO is left empty.
    if (!readSector(lba, raw.data())) {
        keplin::error(channel::kCdc, "read: no data for LBA {}; data FIFO left empty", lba);
        clearDataFifo();
        return false;
    }
    takeHeader(raw.data());
    loadDataFifo(raw.data());
    return true;
}

void CdController::startContinuousRead() {
    cancelSectorEvent();
    headerValid_ = false;
    reading_ = true;
    status_ |= kStatusReading;
    firstSector_ = true;
    dataRequest_ = false;
    sectorPending_ = false;
    clearDataFifo();
    // The first sector comes one period from now, and nothing is pending until then.
    armSectorEvent(true);
}

void CdController::stopContinuousRead() {
    cancelSectorEvent();
    reading_ = false;
    status_ &= static_cast<std::uint8_t>(~kStatusReading);
    firstSector_ = false;
    sectorPending_ = false;
    // A final data-ready carrying the status with the reading bit cleared tells the guest the read
    // ended.
    if (!queueResponse(CdcResponse::dataReady, {status_})) {
        keplin::error(channel::kCdc,
                      "the drive stopped at LBA {} with the response queue full; the guest will not learn the "
                      "read ended",
                      currentLba_);
    }
}

// Each arming follows the previous deadline, so the event keeps its own
// cadence; a mode change or a released hold starts again from now.
void CdController::armSectorEvent(bool fromNow) {
    // With period P and deadline D, a call made late at D + 5 still arms D + P, not D + 5 + P.
    const psx::frame::CpuTicks origin = fromNow ? now() : eventDeadline_;
    eventDeadline_ = origin + sectorPeriod();
    eventArmed_ = true;
    keplin::debug(kPace, "armed sector event origin={} deadline={} mode=0x{:02X} first={}", origin, eventDeadline_,
                  mode_, firstSector_);
}

CdController::SectorOutcome CdController::serviceDueSector() {
    eventArmed_ = false;
    keplin::debug(kPace, "servicing sector event now={} first={} lba={}", now(), firstSector_, currentLba_);
    // When no read runs, the event simply stays disarmed.
    if (!reading_) {
        return SectorOutcome::none;
    }
    return firstSector_ ? serviceFirstSector() : serviceLaterSector();
}

CdController::SectorOutcome CdController::serviceFirstSector() {
    std::array<std::uint8_t, kRawSectorBytes> raw{};
    // The first sector is currentLba_ itself; later sectors read currentLba_ + 1, so currentLba_
    // names the sector last delivered.
    if (!readSector(currentLba_, raw.data())) {
        stopContinuousRead();
        return SectorOutcome::stopped;
    }
    firstSector_ = false;
    takeHeader(raw.data());
    if (const SectorRoute route = sectorRoute(raw.data()); route != SectorRoute::data) {
        if (route == SectorRoute::xaPlay && xaStream_ != nullptr) {
            xaStream_->pushAudioSector(raw.data(), static_cast<std::uint32_t>(currentLba_));
        }
        armSectorEvent(false);
        keplin::debug(channel::kCdc, "first sector @ {} was XA audio -> SPU ring", currentLba_);
        return SectorOutcome::none;
    }
    // A first data sector is loaded into the FIFO at once, without waiting for a request.
    loadDataFifo(raw.data());
    queueResponse(CdcResponse::dataReady, {status_});
    armSectorEvent(false);
    return SectorOutcome::dataReady;
}

CdController::SectorOutcome CdController::serviceLaterSector() {
    // The head holds: the event stays disarmed until writeRequest loads the pending sector and
    // rearms it from now.
    if (sectorPending_ && headWaitsForGuest_) {
        return SectorOutcome::none;
    }
    // Otherwise the sector the guest never requested is skipped.
    if (sectorPending_) {
        keplin::debug(channel::kCdc, "sector @ {} was left untaken (INT{} current); the head reads past it",
                      currentLba_ + 1, currentIrqType());
        ++currentLba_;
        sectorPending_ = false;
    }
    // Only XA mode reads ahead to route the sector; otherwise the sector is first read when the
    // guest requests it, and a failed read stops the drive there.
    if ((mode_ & kModeXaAdpcm) != 0) {
        std::array<std::uint8_t, kRawSectorBytes> raw{};
        if (!readSector(currentLba_ + 1, raw.data())) {
            stopContinuousRead();
            return SectorOutcome::stopped;
        }
        takeHeader(raw.data());
        // Audio and filtered sectors advance the head without queueing any response.
        if (const SectorRoute route = sectorRoute(raw.data()); route != SectorRoute::data) {
            if (route == SectorRoute::xaPlay && xaStream_ != nullptr) {
                xaStream_->pushAudioSector(raw.data(), static_cast<std::uint32_t>(currentLba_ + 1));
            }
            ++currentLba_;
            armSectorEvent(false);
            return SectorOutcome::none;
        }
    }
    // The data itself is read by writeRequest, from currentLba_ + 1.
    sectorPending_ = true;
    queueResponse(CdcResponse::dataReady, {status_});
    armSectorEvent(false);
    return SectorOutcome::dataReady;
}

bool CdController::reachNextSector() {
    if (!eventArmed_) {
        return false;
    }
    // Runs the armed event at once, whatever its deadline.
    serviceDueSector();
    return true;
}

// The request register: bit 7 asks for the data FIFO (BFRD); with bits 6
// and 7 clear the rest of the sector is discarded.
void CdController::writeRequest(std::uint8_t value) {
    if ((value & kRequestData) == 0) {
        dataRequest_ = false;
        if ((value & (kRequestData | kRequestWrite)) == 0) {
            // Moving the position to the end marks the rest as discarded, which also lets a
            // pending sector load on the next request.
            dataPosition_ = dataCount_;
        }
        return;
    }
    dataRequest_ = true;
    const unsigned payload = (mode_ & kModeWholeSector) != 0 ? kWholeSectorPayload : kDataBytes;
    // The next sector loads once the current FIFO is empty or its payload has been read; with
    // whole-sector mode that means 2060 of its bytes.
    if (sectorPending_ && (dataCount_ == 0 || dataPosition_ >= payload)) {
        ++currentLba_;
        sectorPending_ = false;
        if (!loadSector(currentLba_)) {
            stopContinuousRead();
            return;
        }
        if (headWaitsForGuest_ && reading_) {
            armSectorEvent(true);
        }
    } else if (dataCount_ != 0 && dataPosition_ >= dataCount_) {
        dataPosition_ = 0;
    }
}

void CdController::setMode(std::uint8_t mode) {
    keplin::debug(channel::kCdc, "setmode 0x{:02X} (speed={} xa-adpcm={} filter={} whole-sector={})", mode,
                  (mode & kModeDoubleSpeed) != 0 ? 2 : 1, (mode & kModeXaAdpcm) != 0 ? 1 : 0,
                  (mode & kModeXaFilter) != 0 ? 1 : 0, (mode & kModeWholeSector) != 0 ? 1 : 0);
    mode_ = mode;
    // Leaving XA ADPCM mode stops the XA stream.
    if ((mode & kModeXaAdpcm) == 0 && xaStream_ != nullptr) {
        xaStream_->stopForMode(mode);
    }
    // An armed event restarts from now with the new mode's period.
    if (eventArmed_) {
        armSectorEvent(true);
    }
}

void CdController::setFilter(std::uint8_t file, std::uint8_t channel) {
    filterFile_ = file;
    filterChannel_ = channel;
    keplin::debug(channel::kCdc, "setfilter file={} chan={}", file, channel);
}

bool CdController::getlocL(std::uint8_t* out8) const {
    // startContinuousRead clears headerValid_, so this fails until a sector of the new read has
    // been taken.
    if (!headerValid_) {
        return false;
    }
    std::copy(header_.begin(), header_.end(), out8);
    return true;
}

bool CdController::getlocP(std::uint8_t* out8) const {
    // The subchannel Q position of currentLba_, under the same range checks as readSector.
    return disc_ != nullptr && readSubq_ != nullptr && currentLba_ >= 0 && currentLba_ <= UINT32_MAX &&
           readSubq_(*disc_, static_cast<std::uint32_t>(currentLba_), out8);
}

// ---- owed read completions ----------------------------------------------

bool CdController::postDataReadyAfterRead(std::uint32_t lba, std::uint32_t sectors, std::uint8_t mode,
                                          ReadTiming timing) {
    // Zero-sector reads are refused, as are reads beyond kMaxOwed waiting completions.
    if (sectors == 0 || owedCount_ == kMaxOwed) {
        return false;
    }
    // Without a tick source, completion is announced at once.
    if (tickSource_ == nullptr) {
        return queueResponse(CdcResponse::dataReady, {status_});
    }
    const psx::frame::CpuTicks delay =
        timing == ReadTiming::atOnce ? 0 : seekTime(lba) + psx::frame::CpuTicks{sectors} * sectorPeriod(mode);
    // Each deadline is chained after the last one owed, so completions arrive in order. With
    // nothing owed at time T, a 10-sector read gives T + seekTime(lba) + 10 × the mode's period.
    const psx::frame::CpuTicks from = owedCount_ != 0 ? std::max(now(), owedDeadlines_[owedCount_ - 1]) : now();
    owedDeadlines_[owedCount_++] = from + delay;
    // The head ends up just past the read: lba 100 with 10 sectors leaves 110.
    currentLba_ = std::int64_t{lba} + sectors;
    status_ |= kStatusMotorOn;
    return true;
}

void CdController::serviceOwedCompletion() {
    // At most one completion is announced per call, only onto an empty queue, and none while
    // owedHold_ is set.
    if (owedCount_ == 0 || tickSource_ == nullptr || owedHold_ || !queueEmpty()) {
        return;
    }
    const psx::frame::CpuTicks at = now();
    if (at < owedDeadlines_[0]) {
        return;
    }
    queueResponse(CdcResponse::dataReady, {status_});
    // The oldest deadline is dropped and the rest move down one slot.
    std::copy(owedDeadlines_.begin() + 1, owedDeadlines_.end(), owedDeadlines_.begin());
    --owedCount_;
    keplin::debug(channel::kCdc, "announced owed read completion now={}, {} more owed", at, owedCount_);
}

}  // namespace psx::cd
