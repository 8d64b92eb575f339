#pragma once

#include <cstdint>
#include <memory>

#include "psx/core/GuestSpan.h"

class Core;

namespace psx::present {

enum class WriterKind : std::uint8_t {
    guest = 0,
    block_dma = 1,
    mmio_gp0 = 2,
    load_image = 3
};

// Which guest code last wrote each word of main RAM. The owner table is kept
// here; the writers themselves are interned by the presentation issue, and
// until then every write is by writer 0 (none known).
class OwnerLedger {
public:
    explicit OwnerLedger(Core& core);

    void noteStore(GuestSpan span);
    std::uint32_t port(WriterKind kind);
    std::uint32_t ownerOf(std::uint32_t address) const;

private:
    static constexpr std::uint32_t kWords = 0x80000;

    Core& core_;
    std::unique_ptr<std::uint32_t[]> owners_;
};

}  // namespace psx::present
