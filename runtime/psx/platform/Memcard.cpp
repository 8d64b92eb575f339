/*
 * Serves the guest's memory card BIOS calls against the card directory (directory_) and the card
 * image (image_). The A0 card info and load calls are acknowledged at once. The B0 file calls name
 * saves by their guest name and work through a small descriptor table, where each entry holds a
 * save's directory slot, position and size. Reads and writes walk the frames of a save's block
 * chain and report their outcome as an IoEnd or IoError event on both the card and the soft-card
 * event class. firstfile and nextfile share a stored pattern and slot cursor. attach must run
 * before install, which settles the image path, opens the image and adds the "bu" device.
 */
#include "psx/platform/Memcard.h"

#include <algorithm>
#include <filesystem>
#include <vector>

#include "keplin/little_endian.h"
#include "keplin/log.h"
#include "keplin/text.h"
#include "psx/config/config.h"
#include "psx/core/Core.h"
#include "psx/core/guest_string.h"
#include "psx/hle/Hle.h"
#include "psx/hle/bios_functions.h"
#include "psx/hle/gpr.h"
#include "psx/platform/Fs.h"
#include "psx/platform/card/card_home.h"
#include "psx/platform/card/log_channels.h"

namespace {

constexpr auto kSource = psx::cpu::ExecutableWriteSource::mapped_store;
using namespace psx::hle::gpr;
namespace bios_a0 = psx::hle::bios_a0;
namespace bios_b0 = psx::hle::bios_b0;
using psx::platform::card::CardDirectory;
using psx::platform::card::kBlockBytes;
using psx::platform::card::kBlockFrames;
using psx::platform::card::kDirectorySlots;
using psx::platform::card::kImageBytes;
using psx::platform::card::SyscallLog;
using psx::platform::card::channel::kCard;
using Frame = Memcard::Frame;
using keplin::text::printable;

// Return value in v0 for a failed call: -1 as a 32-bit word.
constexpr std::uint32_t kFail = 0xFFFFFFFF;
constexpr unsigned kCreateFlag = 0x200;
// Below this value an open with the create flag makes one block; from here on, 0x30200 makes
// 0x30200 >> 16 = 3 blocks.
constexpr std::uint32_t kSizedCreate = 0x10001;  // from here on, the mode's top half counts the blocks
constexpr std::size_t kGuestNameMax = 255;

// The directory entry the scan writes for the guest: name, size and first block.
constexpr std::size_t kDirentBytes = 40;
// The name gets at most 19 bytes of the zeroed 40-byte record, so it stays NUL-terminated; the
// size goes at offset 24 and the first block at offset 32, both little-endian.
constexpr std::size_t kDirentNameMax = 19;
constexpr unsigned kDirentSize = 24;
constexpr unsigned kDirentSlot = 32;

// Names and patterns from the guest carry the device prefix ("bu00:").
std::string_view withoutDevice(std::string_view name) {
    // Cuts at the first colon only: "bu00:SAVE" gives "SAVE", and a name without a colon is kept
    // whole.
    const std::size_t colon = name.find(':');
    return colon == std::string_view::npos ? name : name.substr(colon + 1);
}

// What an open file may touch: its size, but never beyond the blocks its chain holds.
std::uint32_t ownedBytes(std::uint32_t size, const std::vector<unsigned>& blocks) {
    // A directory size that claims more than the chain holds is clamped: a size of three blocks
    // with a two-block chain gives 2 * kBlockBytes.
    return std::min(size, static_cast<std::uint32_t>(blocks.size() * kBlockBytes));
}

// The part of one card frame that a transfer covers: `count` bytes from
// `offset`, which are bytes `done`.. of the transfer.
struct FramePart {
    unsigned frame;
    std::uint32_t offset;
    std::uint32_t count;
    std::uint32_t done;
};

// Visits, in order, the card frames that hold bytes [position, position +
// length) of a save made of `blocks`.
template <typename Visit>
void walkFrames(const std::vector<unsigned>& blocks, std::uint32_t position, std::uint32_t length, Visit visit) {
    // Each part runs from `at` to the end of its frame or to the end of the transfer, whichever
    // comes first. With frame size F, position F-10 and length 30, the parts are (offset F-10,
    // count 10, done 0) and then (offset 0, count 20, done 10). The frame number is the block's
    // first frame plus the frame within the block. The caller must keep position + length within
    // the chain, because blocks[] is indexed without a check. A length of 0 visits nothing.
    for (std::uint32_t done = 0; done < length;) {
        const std::uint32_t at = position + done;
        const std::uint32_t offset = at % Memcard::kFrameBytes;
        const FramePart part{blocks[at / kBlockBytes] * kBlockFrames + at % kBlockBytes / Memcard::kFrameBytes, offset,
                             std::min(length - done, Memcard::kFrameBytes - offset), done};
        visit(part);
        done += part.count;
    }
}

}  // namespace

std::string Memcard::resolvePath(const psx::game::HostIdentity& identity) {
    // A configured card path always wins over the per-game card home.
    if (std::string configured = psx::config::card_path(); !configured.empty()) {
        return configured;
    }
    return psx::platform::card::cardHome(identity).path.string();
}

std::array<std::uint8_t, psx::platform::card::kDirectoryFrames * Memcard::kFrameBytes> Memcard::formattedDirectory() {
    return CardDirectory::formatted();
}

// A card that could not move from the old place at start-up stays in use
// there, unless a card is configured since.
std::string Memcard::configuredPath() const {
    if (!adoptedPath_.empty() && psx::config::card_path().empty()) {
        return adoptedPath_;
    }
    return resolvePath(identity_);
}

// ---- frames and the snapshot ---------------------------------------------

void Memcard::init() {
    if (psx::config::card_path().empty()) {
        const psx::platform::card::CardHome home = psx::platform::card::cardHome(identity_);
        // Runs only without a configured path; when adoptOldCard returns a path other than the
        // home's, it is kept for configuredPath.
        if (const std::filesystem::path adopted = psx::platform::card::adoptOldCard(home); adopted != home.path) {
            adoptedPath_ = adopted.string();
        }
    }
    image_.ensureOpen();
}

// Before the image is open, this reports the path the card would come from.
std::string Memcard::imagePath() const { return image_.path().empty() ? configuredPath() : image_.path(); }

bool Memcard::readFrame(unsigned frame, std::span<std::uint8_t, kFrameBytes> out) {
    return image_.readFrame(frame, out);
}

bool Memcard::writeFrame(unsigned frame, std::span<const std::uint8_t, kFrameBytes> in) {
    return image_.writeFrame(frame, in);
}

bool Memcard::replaceImage(std::span<const std::uint8_t, kImageBytes> image, std::string& cause) {
    return image_.replace(image, cause);
}

// The bytes come from one of three places: the open image; a freshly formatted image when no file
// exists (nothing is created on disk); or the file on disk, read up to kImageBytes. The initial
// cause covers an existing but empty file. Empty bytes give a default snapshot; otherwise the
// identity is the SHA-256 of exactly the bytes returned.
psx::input::CardSnapshot Memcard::snapshot() {
    std::vector<std::uint8_t> bytes;
    std::string source;
    std::string cause = "it is empty";
    if (image_.isOpen()) {
        source = image_.path();
        bytes = image_.bytes();
        cause = "it could not be read";
    } else {
        source = configuredPath();
        if (!Fs::exists(source)) {
            bytes.assign(kImageBytes, 0);
            std::ranges::copy(formattedDirectory(), bytes.begin());
        } else {
            bytes = Fs::readFile(source, kImageBytes, cause).value_or(std::vector<std::uint8_t>{});
        }
    }
    if (bytes.empty()) {
        keplin::error(kCard, "cannot read the card image {}: {}", printable(source), printable(cause));
        return {};
    }
    psx::input::CardSnapshot snapshot;
    snapshot.identity = {psx::input::CardIdentity::kSha256, keplin::content::sha256(bytes)};
    snapshot.bytes = std::move(bytes);
    return snapshot;
}

// ---- descriptors and the directory scan -----------------------------------

std::optional<unsigned> Memcard::allocateDescriptor(unsigned slot) {
    // Takes the first entry whose used field is 0; index 2 becomes descriptor number
    // kFirstDescriptor + 2. The entry starts at position 0, with the size the directory gives for
    // the slot.
    const auto free = std::ranges::find(descriptors_, 0u, &Descriptor::used);
    if (free == descriptors_.end()) {
        return std::nullopt;
    }
    *free = {1, slot, 0, directory_.size(slot)};
    return static_cast<unsigned>(kFirstDescriptor + (free - descriptors_.begin()));
}

Memcard::Descriptor* Memcard::openDescriptor(unsigned fd) {
    // Numbers outside the table and entries that are closed (used 0) both give null.
    if (fd < kFirstDescriptor || fd >= kFirstDescriptor + kDescriptorCount) {
        return nullptr;
    }
    Descriptor& descriptor = descriptors_[fd - kFirstDescriptor];
    return descriptor.used != 0 ? &descriptor : nullptr;
}

// A pattern as guestName gives it, without the device prefix.
void Memcard::scanBegin(std::string_view pattern) { restoreScanCursor(pattern, 1); }

void Memcard::restoreScanCursor(std::string_view pattern, std::uint32_t cursor) {
    // Zero-filling first keeps the tail of a longer earlier pattern from lingering after a shorter
    // one.
    scanPattern_.fill('\0');
    std::ranges::copy(pattern.substr(0, std::min(pattern.size(), kPatternMax)), scanPattern_.begin());
    // The cursor is the next slot to examine: scanBegin starts at 1, and a match moves it to that
    // slot + 1.
    scanCursor_ = cursor;
}

bool Memcard::scanNext(Core& core, std::uint32_t dirent) {
    // A null dirent address reports no match and leaves the cursor where it was.
    if (dirent == 0) {
        return false;
    }
    const std::string_view pattern(scanPattern_.data());
    const std::optional<CardDirectory::Save> save = directory_.nextMatch(pattern, scanCursor_);
    if (!save) {
        // Moving past the last slot keeps every later nextfile failing until a new firstfile; max
        // never moves the cursor back.
        scanCursor_ = std::max<std::uint32_t>(scanCursor_, kDirectorySlots + 1);
        keplin::debug(kCard, "dir scan '{}' -> no (further) match; {} directory block(s) examined", printable(pattern),
                      kDirectorySlots);
        return false;
    }
    std::array<std::uint8_t, kDirentBytes> record{};
    std::copy_n(save->name.begin(), std::min(save->name.size(), kDirentNameMax), record.begin());
    keplin::store_le32(record.data() + kDirentSize, save->size);
    keplin::store_le32(record.data() + kDirentSlot, save->slot);
    // The whole record reaches the guest in one write, with unused bytes zero.
    core.mem_write(dirent, record, kSource);
    keplin::debug(kCard, "dir scan '{}' -> '{}' (block {}, {} bytes)", printable(pattern), printable(save->name),
                  save->slot, save->size);
    scanCursor_ = save->slot + 1;
    return true;
}

// ---- BIOS services -------------------------------------------------------

void Memcard::attach(Hle& hle, const psx::game::HostIdentity& identity) {
    // hle_ is dereferenced by install and by every event delivery, so attach has to come first.
    hle_ = &hle;
    identity_ = identity;
}

void Memcard::install() {
    init();
    hle_->deviceAdd("bu");
}

void Memcard::deliverComplete() {
    // Both event classes get the event, so a guest waiting on either one sees it.
    hle_->deliverEvent(kCardEventClass, kIoEnd);
    hle_->deliverEvent(kSoftCardEventClass, kIoEnd);
}

void Memcard::deliverError() {
    hle_->deliverEvent(kCardEventClass, kIoError);
    hle_->deliverEvent(kSoftCardEventClass, kIoError);
}

// The file name or pattern the guest passed, without its device prefix; none,
// with the refusal logged, when it runs into unmapped memory.
std::optional<std::string> Memcard::guestName(Core& core, std::uint32_t address, std::string_view call) const {
    // Reads at most kGuestNameMax bytes from guest memory.
    const std::optional<std::string> text = psx::readGuestString(core, address, kGuestNameMax);
    if (!text) {
        keplin::error(kCard, "{} refused: the name at 0x{:08X} {}", call, address, psx::kUnmappedStringReason);
        return std::nullopt;
    }
    return std::string(withoutDevice(*text));
}

bool Memcard::dispatchBiosA0(unsigned fn, Core& core) {
    // Only card info and card load are served, and both succeed at once with v0 = 1 and IoEnd;
    // every call, served or not, is recorded.
    const bool served = fn == bios_a0::kCardInfo || fn == bios_a0::kCardLoad;
    calls.record(SyscallLog::a0, fn, served);
    if (!served) {
        return false;
    }
    keplin::debug(kCard, "A0:0x{:02X}(a0={:X} a1={:X} a2={:X})", fn, core.gpr(kA0), core.gpr(kA1), core.gpr(kA2));
    core.gpr(kV0) = 1;
    deliverComplete();
    return true;
}

bool Memcard::dispatchBiosB0(unsigned fn, Core& core) {
    // Only the frame and status calls are logged here; the file calls log their own arguments.
    if (fn == bios_b0::kStopCard || fn == bios_b0::kWriteCardFrame || fn == bios_b0::kReadCardFrame ||
        fn == bios_b0::kAllowNewCard || fn == bios_b0::kCardStatus) {
        keplin::debug(kCard, "B0:0x{:02X}(a0={:X} a1={:X} a2={:X})", fn, core.gpr(kA0), core.gpr(kA1), core.gpr(kA2));
    }
    bool served = true;
    switch (fn) {
        case bios_b0::kOpen:
            open(core);
            break;
        case bios_b0::kSeek:
            seek(core);
            break;
        case bios_b0::kRead:
            read(core);
            break;
        case bios_b0::kWrite:
            write(core);
            break;
        case bios_b0::kClose:
            close(core);
            break;
        case bios_b0::kFirstFile:
            firstFile(core);
            break;
        case bios_b0::kNextFile:
            nextFile(core);
            break;
        case bios_b0::kErase:
            erase(core);
            break;
        case bios_b0::kStopCard:
            core.gpr(kV0) = 1;
            deliverComplete();
            break;
        case bios_b0::kWriteCardFrame:
            writeRawFrame(core);
            break;
        case bios_b0::kReadCardFrame:
            readRawFrame(core);
            break;
        case bios_b0::kAllowNewCard:
            // New cards are always refused with 0, and no event follows.
            core.gpr(kV0) = 0;
            break;
        case bios_b0::kCardStatus:
            core.gpr(kV0) = 1;
            break;
        default:
            served = false;
            break;
    }
    // Recorded after the switch, so a function number that reaches default is logged as not
    // served.
    calls.record(SyscallLog::b0, fn, served);
    return served;
}

void Memcard::open(Core& core) {
    const std::optional<std::string> name = guestName(core, core.gpr(kA0), "open");
    const std::uint32_t mode = core.gpr(kA1);
    if (!name) {
        core.gpr(kV0) = kFail;
        return;
    }
    // An existing save is opened by its name; a missing one is created only when the mode carries
    // the 0x200 create flag.
    std::optional<unsigned> slot = directory_.find(*name);
    if (!slot && (mode & kCreateFlag) != 0) {
        // Mode 0x30200 creates 3 blocks and mode 0x200 creates 1; the byte size is blocks *
        // kBlockBytes.
        const std::uint32_t blocks = mode >= kSizedCreate ? mode >> 16 : 1;
        // A request for more blocks than the directory has slots fails without trying to create.
        if (blocks <= kDirectorySlots) {
            slot = directory_.create(*name, blocks * kBlockBytes);
        }
    }
    if (!slot) {
        core.gpr(kV0) = kFail;
        keplin::debug(kCard, "open '{}' mode={:X} -> FAIL", printable(*name), mode);
        return;
    }
    const std::optional<unsigned> fd = allocateDescriptor(*slot);
    // A full descriptor table returns kFail, while a save created just above stays in the
    // directory.
    core.gpr(kV0) = fd.value_or(kFail);
    keplin::debug(kCard, "open '{}' mode={:X} -> fd={} block={}", printable(*name), mode,
                  fd ? static_cast<int>(*fd) : -1, *slot);
}

void Memcard::seek(Core& core) {
    const unsigned fd = core.gpr(kA0);
    const std::uint32_t offset = core.gpr(kA1);
    const unsigned whence = core.gpr(kA2);
    Descriptor* descriptor = openDescriptor(fd);
    if (descriptor == nullptr) {
        core.gpr(kV0) = kFail;
        return;
    }
    // whence 1 counts from the position, 2 from the size, and any other value from 0. The 32-bit
    // sum wraps, so offset 0xFFFFFFFC with whence 2 and size 100 gives 96.
    const std::uint32_t base = whence == 1 ? descriptor->position : whence == 2 ? descriptor->size : 0;
    const std::uint32_t position = offset + base;
    if (const std::uint32_t owned = ownedBytes(descriptor->size, directory_.chain(descriptor->slot));
        position > owned) {
        // The position may equal the owned byte count (the end of the file) but not go past it; on
        // failure the position is unchanged and IoError follows.
        keplin::debug(kCard, "lseek fd={} off={} whence={} -> pos={} lies past the {} byte(s) the file owns: ERROR", fd,
                      offset, whence, position, owned);
        core.gpr(kV0) = kFail;
        deliverError();
        return;
    }
    descriptor->position = position;
    core.gpr(kV0) = position;
    keplin::debug(kCard, "lseek fd={} off={} whence={} -> pos={}", fd, offset, whence, position);
}

// The blocks a transfer of `length` bytes from the file's position runs through;
// nullopt once a transfer past what the file owns has been answered with the error event.
std::optional<std::vector<unsigned>> Memcard::transferBlocks(Core& core, std::string_view verb, unsigned fd,
                                                             const Descriptor& descriptor, std::uint32_t length) {
    std::vector<unsigned> blocks = directory_.chain(descriptor.slot);
    const std::uint32_t owned = ownedBytes(descriptor.size, blocks);
    // The sum is widened to 64 bits so it cannot wrap: position 10 with length 0xFFFFFFFF gives
    // 4294967305, which is refused.
    if (std::uint64_t{descriptor.position} + length <= owned) {
        return blocks;
    }
    keplin::debug(kCard, "{:<5} fd={} pos={} len={} runs past the {} byte(s) the file owns -> ERROR", verb, fd,
                  descriptor.position, length, owned);
    core.gpr(kV0) = kFail;
    deliverError();
    return std::nullopt;
}

void Memcard::read(Core& core) {
    const unsigned fd = core.gpr(kA0);
    const std::uint32_t buffer = core.gpr(kA1);
    const std::uint32_t length = core.gpr(kA2);
    Descriptor* descriptor = openDescriptor(fd);
    if (descriptor == nullptr) {
        keplin::debug(kCard, "read on fd {}, not an open card file: -1", fd);
        core.gpr(kV0) = kFail;
        return;
    }
    const std::optional<std::vector<unsigned>> blocks = transferBlocks(core, "read", fd, *descriptor, length);
    if (!blocks) {
        return;
    }
    std::vector<std::uint8_t> bytes(length);
    bool ok = true;
    walkFrames(*blocks, descriptor->position, length, [&](const FramePart& part) {
        Frame data;
        // readFrame is called before the && so that one failed frame does not skip the frames
        // after it.
        ok = readFrame(part.frame, data) && ok;
        std::copy_n(data.begin() + part.offset, part.count, bytes.begin() + part.done);
    });
    // The whole buffer is written to the guest and the position advances even when a frame failed;
    // v0 is 0 either way, and only the event tells the outcome.
    core.mem_write(buffer, bytes, kSource);
    descriptor->position += length;
    core.gpr(kV0) = 0;
    keplin::debug(kCard, "read  fd={} -> 0x{:08X} len={} (pos now {}) {}", fd, buffer, length, descriptor->position,
                  ok ? "-> IOEND" : "-> ERROR");
    ok ? deliverComplete() : deliverError();
}

void Memcard::write(Core& core) {
    const unsigned fd = core.gpr(kA0);
    const std::uint32_t buffer = core.gpr(kA1);
    const std::uint32_t length = core.gpr(kA2);
    Descriptor* descriptor = openDescriptor(fd);
    if (descriptor == nullptr) {
        keplin::error(kCard, "write on fd {}, not an open card file: -1", fd);
        core.gpr(kV0) = kFail;
        return;
    }
    const std::optional<std::vector<unsigned>> blocks = transferBlocks(core, "write", fd, *descriptor, length);
    if (!blocks) {
        return;
    }
    std::vector<std::uint8_t> bytes(length);
    // The guest's bytes are copied in full before any frame changes.
    core.readBytes(buffer, bytes);
    bool ok = true;
    walkFrames(*blocks, descriptor->position, length, [&](const FramePart& part) {
        // After a failure nothing more is written; a frame that could not be
        // read is not written back, as its old bytes are not known.
        Frame data;
        // Each frame is read, patched and written back, because a part may cover only a slice of
        // its frame.
        ok = ok && readFrame(part.frame, data);
        if (ok) {
            std::copy_n(bytes.begin() + part.done, part.count, data.begin() + part.offset);
            ok = writeFrame(part.frame, data);
        }
    });
    // The position advances by the full length even when a frame failed partway.
    descriptor->position += length;
    core.gpr(kV0) = 0;
    keplin::debug(kCard, "write fd={} <- 0x{:08X} len={} (pos now {}) {}", fd, buffer, length, descriptor->position,
                  ok ? "-> IOEND" : "-> ERROR");
    ok ? deliverComplete() : deliverError();
}

void Memcard::close(Core& core) {
    const unsigned fd = core.gpr(kA0);
    keplin::debug(kCard, "close fd={}", fd);
    Descriptor* descriptor = openDescriptor(fd);
    if (descriptor == nullptr) {
        core.gpr(kV0) = kFail;
        return;
    }
    *descriptor = {};
    core.gpr(kV0) = fd;
}

void Memcard::firstFile(Core& core) {
    const std::uint32_t dirent = core.gpr(kA1);
    // firstfile takes the pattern in a0 and the dirent buffer in a1, while nextfile takes the
    // buffer in a0.
    const std::optional<std::string> pattern = guestName(core, core.gpr(kA0), "firstfile");
    if (!pattern) {
        core.gpr(kV0) = 0;
        deliverError();
        return;
    }
    scanBegin(*pattern);
    hle_->deviceUnhook(hle_->deviceFind("bu"));
    // v0 is the dirent address on a match and 0 otherwise; IoEnd is delivered in both cases.
    core.gpr(kV0) = scanNext(core, dirent) ? dirent : 0;
    keplin::debug(kCard, "firstfile '{}' dirent=0x{:08X} -> 0x{:08X}", printable(scanPattern_.data()), dirent,
                  core.gpr(kV0));
    deliverComplete();
}

void Memcard::nextFile(Core& core) {
    const std::uint32_t dirent = core.gpr(kA0);
    // Continues from the pattern and cursor that the last firstfile stored.
    core.gpr(kV0) = scanNext(core, dirent) ? dirent : 0;
    keplin::debug(kCard, "nextfile dirent=0x{:08X} -> 0x{:08X}", dirent, core.gpr(kV0));
    deliverComplete();
}

void Memcard::erase(Core& core) {
    const std::optional<std::string> name = guestName(core, core.gpr(kA0), "erase");
    // An unreadable name is treated as not found: v0 is 0, no event follows, and guestName has
    // already logged the refusal.
    const std::optional<unsigned> slot = name ? directory_.find(*name) : std::nullopt;
    if (!slot) {
        core.gpr(kV0) = 0;
        if (name) {
            keplin::debug(kCard, "erase '{}' -> not found", printable(*name));
        }
        return;
    }
    // Erase answers only through v0; no event is delivered.
    directory_.erase(*slot);
    core.gpr(kV0) = 1;
    keplin::debug(kCard, "erase '{}' (block {}) -> ok", printable(*name), *slot);
}

void Memcard::writeRawFrame(Core& core) {
    const unsigned frame = core.gpr(kA1);
    const std::uint32_t source = core.gpr(kA2);
    // v0 is 1 before anything moves, so the return value is 1 even when the write fails; the event
    // carries the outcome.
    core.gpr(kV0) = 1;
    // A null source is a probe: no frame is written, but IoEnd still follows.
    if (source == 0) {
        keplin::debug(kCard, "write frame {} <- (probe, no source)", frame);
        deliverComplete();
        return;
    }
    Frame data;
    core.readBytes(source, data);
    const bool moved = writeFrame(frame, data);
    keplin::debug(kCard, "write frame {} <- 0x{:08X}{}", frame, source,
                  moved ? "" : " — the frame did not move; the error event answers");
    moved ? deliverComplete() : deliverError();
}

void Memcard::readRawFrame(Core& core) {
    const unsigned frame = core.gpr(kA1);
    const std::uint32_t destination = core.gpr(kA2);
    Frame data;
    const bool moved = readFrame(frame, data);
    // The frame buffer reaches the guest even when the read failed; the event carries the outcome.
    core.mem_write(destination, data, kSource);
    core.gpr(kV0) = 1;
    keplin::debug(kCard, "read  frame {} -> 0x{:08X}{}", frame, destination,
                  moved ? "" : " — the frame did not move; the error event answers");
    moved ? deliverComplete() : deliverError();
}
