#include "psx/cd/HunkReader.h"

#include <array>
#include <cstdio>
#include <utility>

#include "keplin/log.h"
#include "keplin/text.h"
#include "psx/cd/Disc.h"
#include "psx/cd/chd_header.h"
#include "psx/platform/watchdog_host.h"

namespace psx::cd {
namespace {

// A hunk's entry in the decoded map of a version 5 image: the index of its
// codec in the header's list, then its block's length and file offset.
constexpr std::uint32_t kMapEntryBytes = 12;
constexpr std::size_t kEntryCodec = 0;
constexpr std::size_t kEntryLength = 1;
constexpr unsigned kEntryLengthBytes = 3;
constexpr std::size_t kEntryOffset = 4;
constexpr unsigned kEntryOffsetBytes = 6;

// A CD codec's block holds one bit a frame for rebuilt error correction,
// then the length of the compressed sector data, 3 bytes wide once a hunk
// is 64 KiB or more, then that data, then the compressed subcode. The FLAC
// one stores no such length.
constexpr std::uint32_t kWideBaseLengthHunkBytes = 65536;

bool storesBaseLength(std::uint32_t codec) {
    return codec == CHD_CODEC_CD_ZLIB || codec == CHD_CODEC_CD_LZMA || codec == CHD_CODEC_CD_ZSTD;
}

// The image library trusts the sector-data length that a CD codec's block
// stores, and a crafted block that claims more than it holds makes it read
// past its buffer into whatever memory follows. Such a hunk is undecodable.
// The block is read through the handle about to decode it, which belongs to
// the calling thread and is seeked afresh by every read of the library.
bool baseFitsItsBlock(chd_file* handle, std::uint32_t hunk, const std::string& path) {
    const chd_header* header = chd_get_header(handle);
    if (header->rawmap == nullptr || header->mapentrybytes != kMapEntryBytes || hunk >= header->totalhunks) {
        return true;
    }
    const std::uint8_t* entry = header->rawmap + std::size_t{hunk} * kMapEntryBytes;
    if (entry[kEntryCodec] >= kChdCodecSlots || !storesBaseLength(header->compression[entry[kEntryCodec]])) {
        return true;
    }
    const std::uint64_t blockBytes = loadChdField(entry + kEntryLength, kEntryLengthBytes);
    const std::uint64_t blockOffset = loadChdField(entry + kEntryOffset, kEntryOffsetBytes);
    const std::uint32_t eccBytes = (header->hunkbytes / Disc::kFrameBytes + 7) / 8;
    const unsigned lengthBytes = header->hunkbytes < kWideBaseLengthHunkBytes ? 2 : 3;
    std::array<std::uint8_t, 3> field{};
    core_file* file = chd_core_file(handle);
    if (blockBytes < eccBytes + lengthBytes ||
        core_fseek(file, static_cast<std::int64_t>(blockOffset + eccBytes), SEEK_SET) != 0 ||
        core_fread(file, field.data(), lengthBytes) != lengthBytes) {
        keplin::warn("disc", "hunk {} of {} is not decoded: its {}-byte block at offset {} cannot hold its header",
                     hunk, keplin::text::printable(path), blockBytes, blockOffset);
        return false;
    }
    const std::uint64_t baseBytes = loadChdField(field.data(), lengthBytes);
    if (eccBytes + lengthBytes + baseBytes > blockBytes) {
        keplin::warn("disc",
                     "hunk {} of {} is not decoded: its block claims {} bytes of sector data but holds {} bytes", hunk,
                     keplin::text::printable(path), baseBytes, blockBytes);
        return false;
    }
    return true;
}

bool decode(chd_file* handle, std::uint32_t hunk, std::uint8_t* out, const std::string& path) {
    return baseFitsItsBlock(handle, hunk, path) && chd_read(handle, hunk, out) == CHDERR_NONE;
}

}  // namespace

HunkReader::HunkReader(chd_file* handle, std::string path)
    : handle_(handle),
      path_(std::move(path)),
      hunkBytes_(chd_get_header(handle)->hunkbytes),
      hunkCount_(chd_get_header(handle)->totalhunks),
      buffer_(std::make_unique<std::uint8_t[]>(std::size_t{kSlots} * hunkBytes_)) {
    for (unsigned k = 0; k < kSlots; ++k) {
        slots_[k].data = buffer_.get() + std::size_t{k} * hunkBytes_;
    }
    for (unsigned index = 0; index < kWorkers; ++index) {
        workers_[index] = std::thread(&HunkReader::work, this, index);
    }
}

HunkReader::~HunkReader() {
    {
        std::lock_guard lock(mutex_);
        stop_ = true;
        work_.notify_all();
    }
    for (std::thread& worker : workers_) {
        worker.join();
    }
}

HunkReader::Slot* HunkReader::holding(std::uint64_t hunk) {
    for (Slot& slot : slots_) {
        if (slot.state != SlotState::empty && slot.hunk == hunk) {
            return &slot;
        }
    }
    return nullptr;
}

// The least recently stamped slot that no thread is filling and that the
// current request has not claimed; empty slots keep their old stamp and go
// first.
HunkReader::Slot* HunkReader::victim(std::uint64_t stamp) {
    Slot* best = nullptr;
    for (Slot& slot : slots_) {
        if (slot.state == SlotState::decoding || slot.stamp == stamp) {
            continue;
        }
        if (best == nullptr || slot.stamp < best->stamp) {
            best = &slot;
        }
    }
    return best;
}

// The newest request's nearest hunk first.
HunkReader::Slot* HunkReader::newestQueued() {
    Slot* best = nullptr;
    for (Slot& slot : slots_) {
        if (slot.state != SlotState::queued) {
            continue;
        }
        if (best == nullptr || slot.stamp > best->stamp || (slot.stamp == best->stamp && slot.hunk < best->hunk)) {
            best = &slot;
        }
    }
    return best;
}

bool HunkReader::decodeClaimed(Slot& slot, std::uint32_t hunk, std::uint64_t stamp,
                               std::unique_lock<std::mutex>& lock) {
    slot.hunk = hunk;
    slot.stamp = stamp;
    slot.state = SlotState::decoding;
    lock.unlock();
    const bool decoded = decode(handle_, hunk, slot.data, path_);
    lock.lock();
    slot.state = decoded ? SlotState::ready : SlotState::empty;
    done_.notify_all();
    return decoded;
}

HunkReader::Lookup HunkReader::hunk(std::uint32_t n) {
    std::unique_lock lock(mutex_);
    const std::uint64_t stamp = ++useCounter_;
    Lookup lookup;
    Slot* slot = holding(n);
    if (slot != nullptr && slot->state == SlotState::ready) {
        lookup.hit = true;
    } else if (slot != nullptr && slot->state == SlotState::queued) {
        if (!decodeClaimed(*slot, n, stamp, lock)) {
            return {};
        }
    } else if (slot != nullptr) {
        done_.wait(lock, [slot] { return slot->state != SlotState::decoding; });
        if (slot->state != SlotState::ready || slot->hunk != n) {
            slot = nullptr;
        }
    }
    if (slot == nullptr) {
        while ((slot = victim(stamp)) == nullptr) {
            done_.wait(lock);
        }
        if (!decodeClaimed(*slot, n, stamp, lock)) {
            return {};
        }
    }
    slot->stamp = stamp;
    readAhead(n, stamp);
    lookup.data = slot->data;
    return lookup;
}

void HunkReader::readAhead(std::uint32_t n, std::uint64_t stamp) {
    bool queued = false;
    for (std::uint64_t next = std::uint64_t{n} + 1; next <= std::uint64_t{n} + kReadAhead && next < hunkCount_;
         ++next) {
        if (Slot* slot = holding(next)) {
            slot->stamp = stamp;
            continue;
        }
        Slot* slot = victim(stamp);
        if (slot == nullptr) {
            break;
        }
        slot->hunk = static_cast<std::uint32_t>(next);
        slot->stamp = stamp;
        slot->state = SlotState::queued;
        queued = true;
    }
    if (queued) {
        work_.notify_all();
    }
}

void HunkReader::work(unsigned index) {
    psx::platform::watchdog_host::blockHandledSignals();
    chd_file* own = nullptr;
    if (chd_open(path_.c_str(), CHD_OPEN_READ, nullptr, &own) != CHDERR_NONE) {
        keplin::warn("disc", "hunk worker {} cannot open {}; it decodes nothing ahead", index,
                     keplin::text::printable(path_));
        return;
    }
    std::unique_lock lock(mutex_);
    for (;;) {
        if (stop_) {
            break;
        }
        Slot* slot = newestQueued();
        if (slot == nullptr) {
            work_.wait(lock);
            continue;
        }
        slot->state = SlotState::decoding;
        const std::uint32_t hunk = slot->hunk;
        lock.unlock();
        const bool decoded = decode(own, hunk, slot->data, path_);
        lock.lock();
        slot->state = decoded ? SlotState::ready : SlotState::empty;
        done_.notify_all();
    }
    lock.unlock();
    chd_close(own);
}

}  // namespace psx::cd
