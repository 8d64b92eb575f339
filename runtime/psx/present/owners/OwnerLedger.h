#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "psx/core/GuestSpan.h"
#include "psx/present/owners/GuestWriter.h"

class Core;

namespace psx::present {

// Which guest code last wrote each word of main RAM, for the presentation
// diagnostics that tell which code drew what. Emulation never reads it.
// Writer ids: 0 is no writer, n the n-th interned writer. Writers outlive
// `clear`; nothing of the ledger is saved in save states.
class OwnerLedger {
public:
    static constexpr std::uint32_t kMaxWriters = 65536;

    explicit OwnerLedger(Core& core);

    // Stamps the main RAM words a guest store touched with the running writer.
    // Spans outside main RAM, or wrapping past the end of a 2 MiB mirror, are ignored.
    void noteStore(psx::core::GuestSpan span);
    // The writer id of the code running now, for a write of `kind`.
    std::uint32_t port(WriterKind kind);
    // 0 for a word not stored since the last clear and for anything outside main RAM.
    std::uint32_t ownerOf(std::uint32_t address) const {
        const std::uint32_t* slot = ownerSlot(address);
        return slot != nullptr ? *slot : 0;
    }
    // Where ownerOf reads the word's writer, null outside main RAM: a caller
    // that knows which word it asks about next brings the slot into cache
    // meanwhile (the table is 2 MiB; a display list's nodes hit it anywhere).
    const std::uint32_t* ownerSlot(std::uint32_t address) const {
        return inMainRam(address) ? &owners_[wordOf(address)] : nullptr;
    }
    // Null for 0 and for ids never issued.
    const GuestWriter* writer(std::uint32_t id) const;
    // Forgets every owner (after a state's RAM was loaded) and restarts the
    // machine's writer latch; interned writers remain.
    void clear();
    // Past kMaxWriters new writers are reported as writer 1, with one warning.
    std::uint32_t intern(const GuestWriter& probe);

private:
    static constexpr std::uint32_t kWords = 0x80000;       // 2 MiB of 32-bit words
    static constexpr std::uint32_t kIndexSlots = 0x20000;  // twice the writer limit: never full

    // The 8 MiB window below 0x00800000 of every segment: RAM and its three
    // mirrors; scratchpad and devices lie outside it.
    static constexpr bool inMainRam(std::uint32_t address) { return (address & 0x1F800000) == 0; }
    static constexpr std::uint32_t wordOf(std::uint32_t address) { return (address >> 2) & (kWords - 1); }

    struct PortCache {
        GuestWriter probe;
        std::uint64_t revision = 0;
        std::uint32_t id = 0;  // 0 = empty
    };

    GuestWriter probeNow(WriterKind kind) const;
    // The cached writer is the one running now (what probeNow would give).
    bool cacheHolds(WriterKind kind) const;
    // Interns the running writer and keeps it as the cached one.
    std::uint32_t refreshPort(WriterKind kind);

    Core& core_;
    std::unique_ptr<std::uint32_t[]> owners_;
    std::vector<GuestWriter> writers_;
    std::unique_ptr<std::uint32_t[]> index_;
    PortCache cache_;
    bool limitReported_ = false;
};

}  // namespace psx::present
