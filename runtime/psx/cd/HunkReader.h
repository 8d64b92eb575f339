#pragma once

#include <array>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include <libchdr/chd.h>

namespace psx::cd {

// Decoded CHD hunks of one open disc image in a fixed cache, with the hunks
// that follow each request decoded ahead on four worker threads so that
// sector reads rarely wait for decompression. Every thread decodes with a
// libchdr handle of its own: the caller with the disc's, each worker with
// one it opens from the path.
class HunkReader {
public:
    static constexpr unsigned kSlots = 32;
    static constexpr unsigned kWorkers = 4;
    static constexpr unsigned kReadAhead = 12;

    struct Lookup {
        const std::uint8_t* data = nullptr;  // null when the hunk failed to decode
        bool hit = false;                    // ready on arrival
    };

    // The handle must stay open, and be used by no other thread, for the
    // reader's whole life.
    HunkReader(chd_file* handle, std::string path);
    ~HunkReader();
    HunkReader(const HunkReader&) = delete;
    HunkReader& operator=(const HunkReader&) = delete;

    // The hunk's bytes, stable until the next call. Main thread only.
    Lookup hunk(std::uint32_t n);

    std::uint32_t hunkBytes() const { return hunkBytes_; }
    std::uint32_t hunkCount() const { return hunkCount_; }

private:
    enum class SlotState : std::uint8_t {
        empty = 0,
        queued = 1,
        decoding = 2,
        ready = 3
    };

    struct Slot {
        std::uint32_t hunk = 0;
        std::uint64_t stamp = 0;
        SlotState state = SlotState::empty;
        std::uint8_t* data = nullptr;
    };

    // All of these run with the mutex held.
    Slot* holding(std::uint64_t hunk);
    Slot* victim(std::uint64_t stamp);
    Slot* newestQueued();
    bool decodeClaimed(Slot& slot, std::uint32_t hunk, std::uint64_t stamp, std::unique_lock<std::mutex>& lock);
    void readAhead(std::uint32_t n, std::uint64_t stamp);

    void work(unsigned index);

    chd_file* handle_;
    std::string path_;
    std::uint32_t hunkBytes_;
    std::uint32_t hunkCount_;
    std::unique_ptr<std::uint8_t[]> buffer_;
    std::array<Slot, kSlots> slots_{};
    std::mutex mutex_;
    std::condition_variable work_;
    std::condition_variable done_;
    std::uint64_t useCounter_ = 0;
    bool stop_ = false;
    std::array<std::thread, kWorkers> workers_;
};

}  // namespace psx::cd
