#include "psx/platform/Memcard.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "keplin/log.h"
#include "psx/config/config.h"
#include "psx/core/Core.h"
#include "psx/game/Game.h"
#include "psx/hle/gpr.h"
#include "psx/platform/Fs.h"

namespace {

constexpr auto kSource = psx::cpu::ExecutableWriteSource::mapped_store;
using namespace psx::hle::gpr;
constexpr std::uint32_t kFail = 0xFFFFFFFF;
constexpr unsigned kCreateFlag = 0x200;
constexpr std::size_t kDirentBytes = 40;
constexpr std::size_t kDirentNameMax = 19;
constexpr std::size_t kGuestNameMax = 256;
constexpr std::size_t kGuestLineMax = 4096;

using Frame = Memcard::Frame;
using psx::platform::card::SyscallLog;

std::uint8_t checksum(const Frame& frame) {
    std::uint8_t sum = 0;
    for (unsigned i = 0; i + 1 < Memcard::kFrameBytes; ++i) {
        sum ^= frame[i];
    }
    return sum;
}

std::uint32_t readU32(const Frame& frame, unsigned at) {
    return frame[at] | frame[at + 1] << 8 | frame[at + 2] << 16 | std::uint32_t{frame[at + 3]} << 24;
}

std::uint16_t linkOf(const Frame& frame) { return static_cast<std::uint16_t>(frame[8] | frame[9] << 8); }

std::string_view storedName(const Frame& frame) {
    const char* text = reinterpret_cast<const char*>(frame.data() + 10);
    return {text, strnlen(text, Memcard::kStoredNameMax)};
}

// A directory entry as the console writes it: state, size, link, name, checksum.
Frame directoryEntry(std::uint8_t state, std::uint32_t size, std::uint16_t link, std::string_view name) {
    Frame frame{};
    frame[0] = state;
    for (unsigned i = 0; i < 4; ++i) {
        frame[4 + i] = static_cast<std::uint8_t>(size >> (8 * i));
    }
    frame[8] = static_cast<std::uint8_t>(link);
    frame[9] = static_cast<std::uint8_t>(link >> 8);
    std::copy_n(name.begin(), std::min(name.size(), Memcard::kStoredNameMax), frame.begin() + 10);
    frame[127] = checksum(frame);
    return frame;
}

Frame freeEntry() { return directoryEntry(Memcard::kFree, 0, Memcard::kNoLink, {}); }

bool isFree(const Frame& entry) { return (entry[0] & 0xF0) == Memcard::kFree; }

// Names and patterns from the guest carry the device prefix ("bu00:").
std::string_view withoutDevice(std::string_view name) {
    const std::size_t colon = name.find(':');
    return colon == std::string_view::npos ? name : name.substr(colon + 1);
}

// '?' takes one character, '*' any run; everything else matches itself, over the whole name.
bool globMatches(std::string_view pattern, std::string_view name) {
    std::size_t p = 0, n = 0;
    std::size_t starAt = std::string_view::npos, resumeAt = 0;
    while (n < name.size()) {
        if (p < pattern.size() && (pattern[p] == '?' || pattern[p] == name[n])) {
            ++p;
            ++n;
        } else if (p < pattern.size() && pattern[p] == '*') {
            starAt = p++;
            resumeAt = n;
        } else if (starAt != std::string_view::npos) {
            p = starAt + 1;
            n = ++resumeAt;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*') {
        ++p;
    }
    return p == pattern.size();
}

// Why the last stdio call on the image failed; a short read sets no error number.
std::string failureText() { return errno != 0 ? std::strerror(errno) : "the image ends before it"; }

// What an open file may touch: its size, but never beyond the blocks its chain holds.
std::uint32_t ownedBytes(const Memcard::Descriptor& descriptor, const std::vector<unsigned>& blocks) {
    return std::min(descriptor.size, static_cast<std::uint32_t>(blocks.size() * Memcard::kBlockBytes));
}

// The card frame that holds byte `at` of a save made of `blocks`.
unsigned frameAt(const std::vector<unsigned>& blocks, std::uint32_t at) {
    return blocks[at / Memcard::kBlockBytes] * Memcard::kBlockFrames + at % Memcard::kBlockBytes / Memcard::kFrameBytes;
}

}  // namespace

std::string Memcard::resolvePath(const psx::game::HostIdentity& identity) {
    if (std::string configured = psx::config::card_path(); !configured.empty()) {
        return configured;
    }
    if (identity.cardPath != nullptr && identity.cardPath[0] != '\0') {
        return identity.cardPath;
    }
    return kDefaultPath;
}

std::array<std::uint8_t, 16 * Memcard::kFrameBytes> Memcard::formattedDirectory() {
    std::array<std::uint8_t, 16 * kFrameBytes> bytes{};
    Frame header{};
    header[0] = 'M';
    header[1] = 'C';
    header[127] = checksum(header);
    std::ranges::copy(header, bytes.begin());
    const Frame entry = freeEntry();
    for (unsigned slot = 1; slot <= kDirectorySlots; ++slot) {
        std::ranges::copy(entry, bytes.begin() + slot * kFrameBytes);
    }
    return bytes;
}

// ---- the image file ------------------------------------------------------

void Memcard::init() {
    if (file) {
        return;
    }
    path = resolvePath(game != nullptr ? game->hostIdentity() : psx::game::HostIdentity{});
    Fs::ensureParentDirs(path);
    file.reset(std::fopen(path.c_str(), "r+b"));
    // Only a missing image is created: one that exists but cannot be opened is
    // never replaced by a blank card.
    if (!file && !Fs::exists(path)) {
        createImage();
    }
    if (!file || !padImage()) {
        file.reset();
        keplin::error("card", "FAILED to open/create card image: {}", path);
        return;
    }
    Frame header{};
    if (readRaw(0, header) && !(header[0] == 'M' && header[1] == 'C')) {
        const auto blank = formattedDirectory();
        for (unsigned frame = 0; frame < 16; ++frame) {
            writeRaw(frame, std::span(blank).subspan(frame * kFrameBytes).first<kFrameBytes>());
        }
        keplin::info("card", "formatted blank card image (MC header + 15 free dir entries)");
    }
    keplin::info("card", "{} ({} frames / 128 KB)", path, kFrames);
}

// A new image of zero frames; "x" keeps a file made meanwhile by someone else.
void Memcard::createImage() {
    file.reset(std::fopen(path.c_str(), "w+bx"));
    if (!file) {
        return;
    }
    const Frame zeros{};
    for (unsigned frame = 0; frame < kFrames; ++frame) {
        if (std::fwrite(zeros.data(), 1, kFrameBytes, file.get()) != kFrameBytes) {
            file.reset();
            return;
        }
    }
    if (std::fflush(file.get()) != 0) {
        file.reset();
    }
}

// A short image keeps its bytes and gains zeros up to the card's size.
bool Memcard::padImage() {
    if (std::fseek(file.get(), 0, SEEK_END) != 0) {
        return false;
    }
    const long size = std::ftell(file.get());
    if (size < 0) {
        return false;
    }
    const std::vector<std::uint8_t> zeros(kImageBytes - std::min<std::size_t>(size, kImageBytes));
    return zeros.empty() ||
           (std::fwrite(zeros.data(), 1, zeros.size(), file.get()) == zeros.size() && std::fflush(file.get()) == 0);
}

bool Memcard::readRaw(unsigned frame, std::span<std::uint8_t, kFrameBytes> out) {
    errno = 0;
    if (std::fseek(file.get(), static_cast<long>(frame) * kFrameBytes, SEEK_SET) != 0 ||
        std::fread(out.data(), 1, kFrameBytes, file.get()) != kFrameBytes) {
        keplin::error("card", "read frame {} of {} failed: {}", frame, path, failureText());
        std::ranges::fill(out, 0);
        return false;
    }
    return true;
}

bool Memcard::writeRaw(unsigned frame, std::span<const std::uint8_t, kFrameBytes> in) {
    errno = 0;
    if (std::fseek(file.get(), static_cast<long>(frame) * kFrameBytes, SEEK_SET) != 0 ||
        std::fwrite(in.data(), 1, kFrameBytes, file.get()) != kFrameBytes || std::fflush(file.get()) != 0) {
        keplin::error("card", "write frame {} of {} failed: {}", frame, path, failureText());
        return false;
    }
    return true;
}

bool Memcard::readFrame(unsigned frame, std::span<std::uint8_t, kFrameBytes> out) {
    std::ranges::fill(out, 0);
    if (frame >= kFrames) {
        keplin::error("card", "read frame {} is past the end of a {}-frame card — refusing", frame, kFrames);
        return false;
    }
    init();
    if (!file) {
        keplin::error("card", "read frame {}: no card image is open ({})", frame, path);
        return false;
    }
    return readRaw(frame, out);
}

bool Memcard::writeFrame(unsigned frame, std::span<const std::uint8_t, kFrameBytes> in) {
    if (frame >= kFrames) {
        keplin::error("card", "write frame {} is past the end of a {}-frame card — refusing", frame, kFrames);
        return false;
    }
    init();
    if (!file) {
        keplin::error("card", "write frame {}: no card image is open ({})", frame, path);
        return false;
    }
    return writeRaw(frame, in);
}

std::vector<std::uint8_t> Memcard::imageBytes() {
    std::vector<std::uint8_t> bytes(kImageBytes);
    std::fflush(file.get());
    if (std::fseek(file.get(), 0, SEEK_SET) != 0) {
        return {};
    }
    bytes.resize(std::fread(bytes.data(), 1, bytes.size(), file.get()));
    return bytes;
}

psx::input::CardSnapshot Memcard::snapshot() {
    std::vector<std::uint8_t> bytes;
    std::string source = path;
    if (file) {
        bytes = imageBytes();
    } else {
        source = resolvePath(game != nullptr ? game->hostIdentity() : psx::game::HostIdentity{});
        if (!Fs::exists(source)) {
            bytes.assign(kImageBytes, 0);
            std::ranges::copy(formattedDirectory(), bytes.begin());
        } else {
            std::string error;
            bytes = Fs::readFile(source, error).value_or(std::vector<std::uint8_t>{});
            bytes.resize(std::min(bytes.size(), kImageBytes));
        }
    }
    if (bytes.empty()) {
        keplin::error("card", "cannot read the card image {}", source);
        return {};
    }
    psx::input::CardSnapshot snapshot;
    snapshot.kind = psx::input::CardSnapshot::kDigestValid;
    snapshot.digest = keplin::content::sha256(bytes);
    snapshot.bytes = std::move(bytes);
    return snapshot;
}

// ---- directory -----------------------------------------------------------

int Memcard::dirFind(std::string_view name) {
    name = name.substr(0, std::min(name.size(), kStoredNameMax));
    for (unsigned slot = 1; slot <= kDirectorySlots; ++slot) {
        Frame entry;
        if (readFrame(slot, entry) && entry[0] == kFirstBlock && storedName(entry) == name) {
            return static_cast<int>(slot);
        }
    }
    return -1;
}

// Takes as many free blocks as the size needs, lowest first, and chains them.
int Memcard::dirCreate(std::string_view name, std::uint32_t size) {
    const std::uint32_t blocks = std::max<std::uint32_t>(1, (size + kBlockBytes - 1) / kBlockBytes);
    std::vector<unsigned> taken;
    for (unsigned slot = 1; slot <= kDirectorySlots && taken.size() < blocks; ++slot) {
        Frame entry;
        if (readFrame(slot, entry) && isFree(entry)) {
            taken.push_back(slot);
        }
    }
    if (taken.size() < blocks) {
        return -1;
    }
    for (std::size_t i = 0; i < taken.size(); ++i) {
        const bool last = i + 1 == taken.size();
        const auto link = last ? kNoLink : static_cast<std::uint16_t>(taken[i + 1] - 1);
        const Frame entry = i == 0 ? directoryEntry(kFirstBlock, size, link, name)
                            : last ? directoryEntry(kLastBlock, 0, link, {})
                                   : directoryEntry(kMiddleBlock, 0, link, {});
        if (!writeFrame(taken[i], entry)) {
            return -1;
        }
    }
    return static_cast<int>(taken.front());
}

// The blocks of the save whose first block is `slot`, in file order. A link
// that leaves the directory, loops or lands on an entry that is not the
// save's next block ends the chain, so a damaged directory never lends a
// save another save's blocks.
std::vector<unsigned> Memcard::chainOf(unsigned slot) {
    std::vector<unsigned> blocks;
    Frame entry;
    if (slot < 1 || slot > kDirectorySlots || !readFrame(slot, entry) || entry[0] != kFirstBlock) {
        return blocks;
    }
    blocks.push_back(slot);
    while (linkOf(entry) != kNoLink && entry[0] != kLastBlock) {
        const unsigned next = linkOf(entry) + 1u;
        if (next > kDirectorySlots || std::ranges::find(blocks, next) != blocks.end() || !readFrame(next, entry) ||
            (entry[0] != kMiddleBlock && entry[0] != kLastBlock)) {
            break;
        }
        blocks.push_back(next);
    }
    return blocks;
}

void Memcard::dirScanBegin(std::string_view pattern) {
    pattern = withoutDevice(pattern);
    pattern = pattern.substr(0, std::min(pattern.size(), kPatternMax));
    scanPattern.fill('\0');
    std::ranges::copy(pattern, scanPattern.begin());
    scanCursor = 1;
}

void Memcard::restoreScanCursor(std::string_view pattern, std::uint32_t cursor) {
    scanPattern.fill('\0');
    std::ranges::copy(pattern.substr(0, std::min(pattern.size(), kPatternMax)), scanPattern.begin());
    scanCursor = cursor;
}

bool Memcard::dirScanNext(Core& core, std::uint32_t dirent) {
    if (dirent == 0) {
        return false;
    }
    const std::string_view pattern(scanPattern.data());
    for (; scanCursor <= kDirectorySlots; ++scanCursor) {
        Frame entry;
        if (!readFrame(scanCursor, entry) || entry[0] != kFirstBlock || !globMatches(pattern, storedName(entry))) {
            continue;
        }
        const std::string_view name = storedName(entry);
        const std::uint32_t size = readU32(entry, 4);
        std::array<std::uint8_t, kDirentBytes> record{};
        std::copy_n(name.begin(), std::min(name.size(), kDirentNameMax), record.begin());
        for (unsigned i = 0; i < 4; ++i) {
            record[24 + i] = static_cast<std::uint8_t>(size >> (8 * i));
            record[32 + i] = static_cast<std::uint8_t>(scanCursor >> (8 * i));
        }
        core.mem_write(dirent, record, kSource);
        keplin::debug("card", "dir scan '{}' -> '{}' (block {}, {} bytes)", pattern, name, scanCursor, size);
        ++scanCursor;
        return true;
    }
    keplin::debug("card", "dir scan '{}' -> no (further) match; {} directory block(s) examined", pattern,
                  kDirectorySlots);
    return false;
}

int Memcard::fdAlloc(unsigned slot) {
    const auto free = std::ranges::find(descriptors, 0u, &Descriptor::used);
    if (free == descriptors.end()) {
        return -1;
    }
    Frame entry;
    readFrame(slot, entry);
    *free = {1, slot, 0, readU32(entry, 4)};
    return static_cast<int>(kFirstDescriptor + (free - descriptors.begin()));
}

Memcard::Descriptor* Memcard::openDescriptor(unsigned fd) {
    if (fd < kFirstDescriptor || fd >= kFirstDescriptor + kDescriptorCount) {
        return nullptr;
    }
    Descriptor& descriptor = descriptors[fd - kFirstDescriptor];
    return descriptor.used != 0 ? &descriptor : nullptr;
}

// ---- BIOS services -------------------------------------------------------

void Memcard::install() {
    init();
    game->hle.deviceAdd("bu");
}

void Memcard::deliverComplete(Core& core) {
    core.game->hle.deliverEvent(kCardEventClass, kIoEnd);
    core.game->hle.deliverEvent(kSoftCardEventClass, kIoEnd);
}

void Memcard::deliverError(Core& core) {
    core.game->hle.deliverEvent(kCardEventClass, kIoError);
    core.game->hle.deliverEvent(kSoftCardEventClass, kIoError);
}

std::string Memcard::guestName(Core& core, std::uint32_t address) const {
    std::array<char, kGuestNameMax> text{};
    const std::size_t length = core.readCString(address, text.data(), text.size());
    return std::string(withoutDevice({text.data(), length}));
}

bool Memcard::dispatchBiosA0(unsigned fn, Core& core) {
    const bool served = fn == 0xAB || fn == 0xAC;
    calls.record(SyscallLog::a0, fn, served);
    if (!served) {
        return false;
    }
    keplin::debug("card", "A0:0x{:02X}(a0={:X} a1={:X} a2={:X})", fn, core.gpr(kA0), core.gpr(kA1), core.gpr(kA2));
    core.gpr(kV0) = 1;
    deliverComplete(core);
    return true;
}

bool Memcard::dispatchBiosB0(unsigned fn, Core& core) {
    if (fn == 0x4C || fn == 0x4E || fn == 0x4F || fn == 0x50 || fn == 0x5C) {
        keplin::debug("card", "B0:0x{:02X}(a0={:X} a1={:X} a2={:X})", fn, core.gpr(kA0), core.gpr(kA1), core.gpr(kA2));
    }
    bool served = true;
    switch (fn) {
        case 0x32:
            open(core);
            break;
        case 0x33:
            seek(core);
            break;
        case 0x34:
            read(core);
            break;
        case 0x35:
            write(core);
            break;
        case 0x36:
            close(core);
            break;
        case 0x42:
            firstFile(core);
            break;
        case 0x43:
            nextFile(core);
            break;
        case 0x45:
            erase(core);
            break;
        case 0x4C:
            core.gpr(kV0) = 1;
            deliverComplete(core);
            break;
        case 0x4E:
            writeRawFrame(core);
            break;
        case 0x4F:
            readRawFrame(core);
            break;
        case 0x50:
            core.gpr(kV0) = 0;
            break;
        case 0x5C:
            core.gpr(kV0) = 1;
            break;
        default:
            served = false;
            break;
    }
    calls.record(SyscallLog::b0, fn, served);
    return served;
}

void Memcard::open(Core& core) {
    const std::string name = guestName(core, core.gpr(kA0));
    const std::uint32_t mode = core.gpr(kA1);
    int slot = dirFind(name);
    if (slot < 0 && (mode & kCreateFlag) != 0) {
        const std::uint32_t blocks = mode >= 0x10001 ? mode >> 16 : 1;
        if (blocks <= kDirectorySlots) {
            slot = dirCreate(name, blocks * kBlockBytes);
        }
    }
    if (slot < 0) {
        core.gpr(kV0) = kFail;
        keplin::debug("card", "open '{}' mode={:X} -> FAIL", name, mode);
        return;
    }
    const int fd = fdAlloc(static_cast<unsigned>(slot));
    core.gpr(kV0) = static_cast<std::uint32_t>(fd);
    keplin::debug("card", "open '{}' mode={:X} -> fd={} block={}", name, mode, fd, slot);
}

void Memcard::seek(Core& core) {
    const unsigned fd = core.gpr(kA0);
    const std::uint32_t offset = core.gpr(kA1);
    const unsigned whence = core.gpr(kA2);
    if (fd <= 2) {
        core.gpr(kV0) = 0;
        return;
    }
    Descriptor* descriptor = openDescriptor(fd);
    if (descriptor == nullptr) {
        core.gpr(kV0) = kFail;
        return;
    }
    const std::uint32_t base = whence == 1 ? descriptor->position : whence == 2 ? descriptor->size : 0;
    const std::uint32_t position = offset + base;
    if (const std::uint32_t owned = ownedBytes(*descriptor, chainOf(descriptor->slot)); position > owned) {
        keplin::debug("card", "lseek fd={} off={} whence={} -> pos={} lies past the {} byte(s) the file owns: ERROR",
                      fd, offset, whence, position, owned);
        core.gpr(kV0) = kFail;
        deliverError(core);
        return;
    }
    descriptor->position = position;
    core.gpr(kV0) = position;
    keplin::debug("card", "lseek fd={} off={} whence={} -> pos={}", fd, offset, whence, position);
}

void Memcard::read(Core& core) {
    const unsigned fd = core.gpr(kA0);
    const std::uint32_t buffer = core.gpr(kA1);
    const std::uint32_t length = core.gpr(kA2);
    if (fd <= 2) {
        core.gpr(kV0) = 0;
        return;
    }
    Descriptor* descriptor = openDescriptor(fd);
    if (descriptor == nullptr) {
        keplin::debug("card", "read on fd {}, not an open card file: -1", fd);
        core.gpr(kV0) = kFail;
        return;
    }
    const std::vector<unsigned> blocks = chainOf(descriptor->slot);
    const std::uint32_t owned = ownedBytes(*descriptor, blocks);
    if (std::uint64_t{descriptor->position} + length > owned) {
        keplin::debug("card", "read  fd={} pos={} len={} runs past the {} byte(s) the file owns -> ERROR", fd,
                      descriptor->position, length, owned);
        core.gpr(kV0) = kFail;
        deliverError(core);
        return;
    }
    std::vector<std::uint8_t> bytes(length);
    bool ok = true;
    for (std::uint32_t done = 0; done < length;) {
        const std::uint32_t at = descriptor->position + done;
        const unsigned frame = frameAt(blocks, at);
        const std::uint32_t offset = at % kFrameBytes;
        const std::uint32_t count = std::min(length - done, kFrameBytes - offset);
        Frame data;
        ok = readFrame(frame, data) && ok;
        std::copy_n(data.begin() + offset, count, bytes.begin() + done);
        done += count;
    }
    core.mem_write(buffer, bytes, kSource);
    descriptor->position += length;
    core.gpr(kV0) = 0;
    keplin::debug("card", "read  fd={} -> 0x{:08X} len={} (pos now {}) {}", fd, buffer, length, descriptor->position,
                  ok ? "-> IOEND" : "-> ERROR");
    ok ? deliverComplete(core) : deliverError(core);
}

void Memcard::writeGuestStream(Core& core, unsigned fd) {
    const std::uint32_t length = core.gpr(kA2);
    std::string text(std::min<std::size_t>(length, kGuestLineMax), '\0');
    core.readBytes(core.gpr(kA1), std::span(reinterpret_cast<unsigned char*>(text.data()), text.size()));
    if (text.ends_with('\n')) {
        text.pop_back();
    }
    if (fd == 1) {
        keplin::info("guest-stdout", "{}", text);
    } else {
        keplin::error("guest-stderr", "{}", text);
    }
    core.gpr(kV0) = length;
}

void Memcard::write(Core& core) {
    const unsigned fd = core.gpr(kA0);
    const std::uint32_t buffer = core.gpr(kA1);
    const std::uint32_t length = core.gpr(kA2);
    if (fd == 1 || fd == 2) {
        writeGuestStream(core, fd);
        return;
    }
    Descriptor* descriptor = openDescriptor(fd);
    if (descriptor == nullptr) {
        keplin::error("card", "write on fd {}, not an open card file: -1", fd);
        core.gpr(kV0) = kFail;
        return;
    }
    const std::vector<unsigned> blocks = chainOf(descriptor->slot);
    const std::uint32_t owned = ownedBytes(*descriptor, blocks);
    if (std::uint64_t{descriptor->position} + length > owned) {
        keplin::debug("card", "write fd={} pos={} len={} runs past the {} byte(s) the file owns -> ERROR", fd,
                      descriptor->position, length, owned);
        core.gpr(kV0) = kFail;
        deliverError(core);
        return;
    }
    std::vector<std::uint8_t> bytes(length);
    core.readBytes(buffer, bytes);
    bool ok = true;
    for (std::uint32_t done = 0; done < length && ok;) {
        const std::uint32_t at = descriptor->position + done;
        const unsigned frame = frameAt(blocks, at);
        const std::uint32_t offset = at % kFrameBytes;
        const std::uint32_t count = std::min(length - done, kFrameBytes - offset);
        // A frame that could not be read is not written back: its old bytes are not known.
        Frame data;
        ok = readFrame(frame, data);
        if (ok) {
            std::copy_n(bytes.begin() + done, count, data.begin() + offset);
            ok = writeFrame(frame, data);
        }
        done += count;
    }
    descriptor->position += length;
    core.gpr(kV0) = 0;
    keplin::debug("card", "write fd={} <- 0x{:08X} len={} (pos now {}) {}", fd, buffer, length, descriptor->position,
                  ok ? "-> IOEND" : "-> ERROR");
    ok ? deliverComplete(core) : deliverError(core);
}

void Memcard::close(Core& core) {
    const unsigned fd = core.gpr(kA0);
    if (fd <= 2) {
        core.gpr(kV0) = fd;
        return;
    }
    keplin::debug("card", "close fd={}", fd);
    Descriptor* descriptor = openDescriptor(fd);
    if (descriptor == nullptr) {
        core.gpr(kV0) = kFail;
        return;
    }
    *descriptor = {};
    core.gpr(kV0) = fd;
}

void Memcard::firstFile(Core& core) {
    std::array<char, kGuestNameMax> text{};
    const std::size_t length = core.readCString(core.gpr(kA0), text.data(), text.size());
    const std::uint32_t dirent = core.gpr(kA1);
    dirScanBegin({text.data(), length});
    game->hle.deviceUnhook(game->hle.deviceFind("bu"));
    core.gpr(kV0) = dirScanNext(core, dirent) ? dirent : 0;
    keplin::debug("card", "firstfile '{}' dirent=0x{:08X} -> 0x{:08X}", scanPattern.data(), dirent, core.gpr(kV0));
    deliverComplete(core);
}

void Memcard::nextFile(Core& core) {
    const std::uint32_t dirent = core.gpr(kA0);
    core.gpr(kV0) = dirScanNext(core, dirent) ? dirent : 0;
    keplin::debug("card", "nextfile dirent=0x{:08X} -> 0x{:08X}", dirent, core.gpr(kV0));
    deliverComplete(core);
}

void Memcard::erase(Core& core) {
    const std::string name = guestName(core, core.gpr(kA0));
    const int slot = dirFind(name);
    if (slot < 0) {
        core.gpr(kV0) = 0;
        keplin::debug("card", "erase '{}' -> not found", name);
        return;
    }
    const Frame entry = freeEntry();
    for (const unsigned block : chainOf(static_cast<unsigned>(slot))) {
        writeFrame(block, entry);
    }
    core.gpr(kV0) = 1;
    keplin::debug("card", "erase '{}' (block {}) -> ok", name, slot);
}

void Memcard::writeRawFrame(Core& core) {
    const unsigned frame = core.gpr(kA1);
    const std::uint32_t source = core.gpr(kA2);
    core.gpr(kV0) = 1;
    if (source == 0) {
        keplin::debug("card", "write frame {} <- (probe, no source)", frame);
        deliverComplete(core);
        return;
    }
    Frame data;
    core.readBytes(source, data);
    const bool moved = writeFrame(frame, data);
    keplin::debug("card", "write frame {} <- 0x{:08X}{}", frame, source,
                  moved ? "" : " — the frame did not move; the error event answers");
    moved ? deliverComplete(core) : deliverError(core);
}

void Memcard::readRawFrame(Core& core) {
    const unsigned frame = core.gpr(kA1);
    const std::uint32_t destination = core.gpr(kA2);
    Frame data;
    const bool moved = readFrame(frame, data);
    core.mem_write(destination, data, kSource);
    core.gpr(kV0) = 1;
    keplin::debug("card", "read  frame {} -> 0x{:08X}{}", frame, destination,
                  moved ? "" : " — the frame did not move; the error event answers");
    moved ? deliverComplete(core) : deliverError(core);
}
