#include "psx/present/record/VersionedVector.h"

#include <atomic>

namespace psx::present {

namespace {

// Each thread takes its versions from a block of its own, so that a write
// costs no atomic operation; a block is never handed out twice, and block 0
// is never handed out at all (version 0 is the never-written vector's).
constexpr std::uint64_t kVersionsPerBlock = std::uint64_t{1} << 32;
std::atomic<std::uint64_t> nextBlock{1};

}  // namespace

std::uint64_t freshVersion() {
    constinit thread_local std::uint64_t next = 0;
    constinit thread_local std::uint64_t blockEnd = 0;
    if (next == blockEnd) {
        next = nextBlock.fetch_add(1, std::memory_order_relaxed) * kVersionsPerBlock;
        blockEnd = next + kVersionsPerBlock;
    }
    return next++;
}

}  // namespace psx::present
