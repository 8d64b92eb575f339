#pragma once

#include <array>
#include <cstdint>

#include "psx/cd/StreamProgress.h"

class Core;

namespace psx::cd {
class StockLibcd;
}

namespace psx::cd {

// The native CD library's state of one running title: the last command's
// answer, the position the next native read serves, the read and stream
// flags, the CdGetSector buffer and the bound library. The library object
// itself holds only the title's configuration.
class Cd {
public:
    static constexpr std::uint32_t kRawSectorBytes = 2352;

    // The 8-byte result record of a command.
    struct StockResponse {
        std::array<std::uint8_t, 8> bytes{};

        // Writes the record to a guest result buffer; nothing for address 0.
        void publish(Core& core, std::uint32_t address) const;
    };

    // Data-ready callbacks the CD interrupt delivered, and those it found
    // owed (no callback installed, or a guest interrupt handler running).
    struct ReadyDeliveries {
        std::uint64_t delivered = 0;
        std::uint64_t owed = 0;
    };

    // The CdGetSector buffer is read again from the next position.
    void dropSectorBuffer();

    StockResponse response;
    bool hasResponse = false;
    std::int32_t stockLba = -1;  // the next sector a native read serves; -1 = no position
    bool finiteReadActive = false;
    bool finiteReadDriving = false;
    bool streamActive = false;  // a ReadN/ReadS runs until Stop or Pause
    psx::cd::StreamProgress streamProgress;
    std::array<std::uint8_t, kRawSectorBytes> sectorBuffer{};
    std::uint32_t sectorCursor = 0;
    std::uint32_t sectorEnd = 0;
    std::int32_t bufferedLba = -1;
    psx::cd::StockLibcd* library = nullptr;  // not owned
    ReadyDeliveries readyDeliveries;
};

}  // namespace psx::cd
