#pragma once

#include <array>
#include <cstdint>

namespace psx::dma {

// One DMA channel's registers, stored as the guest wrote them.
struct DmaChannel {
    std::uint32_t madr = 0;
    std::uint32_t bcr = 0;
    std::uint32_t chcr = 0;
};

inline constexpr std::uint32_t kDpcrReset = 0x07654321;

// The DMA controller's registers and transfer cursors (a Core member).
struct DmaRegisters {
    std::array<DmaChannel, 7> channels{};
    std::uint32_t mdecInCursor = 0;
    std::int32_t mdecInRemaining = 0;
    std::uint32_t mdecOutCursor = 0;
    std::int32_t mdecOutRemaining = 0;
    std::uint32_t spuTransferAddress = 0;  // only for log lines
    std::uint32_t dpcr = kDpcrReset;
    std::uint32_t dicr = 0;
    std::uint32_t owed = 0;  // bit n: channel n's completion callback is owed

    bool mdecTransferInProgress() const { return mdecInRemaining > 0 || mdecOutRemaining > 0; }
};

}  // namespace psx::dma
