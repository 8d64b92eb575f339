/*
 * Converts between BCD bytes and numbers, and turns the guest's BCD minute, second and frame into
 * the stock LBA while positioning the XA stream there. A position inside the lead-in clears the
 * stock position instead.
 */
#include "psx/cd/cd_position.h"

#include "keplin/log.h"
#include "psx/audio/XaStream.h"
#include "psx/cd/Cd.h"
#include "psx/cd/log_channels.h"
#include "psx/core/Core.h"

namespace psx::cd {
namespace {

constexpr unsigned kLeadInSectors = 150;

}  // namespace

// 0x25 gives 2 * 10 + 5 = 25.
unsigned fromBcd(std::uint8_t bcd) { return (bcd >> 4) * 10u + (bcd & 0x0Fu); }

// Keeps only the last two decimal digits: 123 becomes 0x23.
std::uint8_t toBcd(unsigned value) { return static_cast<std::uint8_t>((value / 10 % 10) << 4 | value % 10); }

void setStockPosition(Core& core, std::uint32_t parameters, std::string_view label) {
    if (parameters == 0) {
        return;
    }
    Cd& cd = *core.devices.cd;
    const auto minute = static_cast<std::uint8_t>(core.mem_r8(parameters));
    const auto second = static_cast<std::uint8_t>(core.mem_r8(parameters + 1));
    const auto frame = static_cast<std::uint8_t>(core.mem_r8(parameters + 2));
    // There are 75 frames per second and 4,500 per minute, so 00:02:16 gives 2 * 75 + 16 = 166,
    // which is LBA 16 after the lead-in.
    const unsigned sector = fromBcd(minute) * 4'500 + fromBcd(second) * 75 + fromBcd(frame);
    // The buffer is dropped even when the position is refused below.
    cd.dropSectorBuffer();
    if (sector < kLeadInSectors) {
        // -1 means no position, so CdRead and CdGetSector refuse until a valid Setloc.
        cd.stockLba = -1;
        keplin::error(channel::kCd, "{} {:02X}:{:02X}:{:02X} is inside the lead-in; no position set", label, minute,
                      second, frame);
        return;
    }
    const unsigned lba = sector - kLeadInSectors;
    cd.stockLba = static_cast<std::int32_t>(lba);
    core.devices.xaStream->setLoc(lba);
    keplin::debug(channel::kCd, "{} {:02X}:{:02X}:{:02X} -> LBA {}", label, minute, second, frame, lba);
}

}  // namespace psx::cd
