#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

// ISO 9660 directory sectors: finding a name among one sector's records.
namespace psx::cd {

inline constexpr std::size_t kIsoSectorBytes = 2048;

struct IsoExtent {
    std::uint32_t lba = 0;
    std::uint32_t size = 0;  // bytes
};

// Names compare without regard to ASCII case, and a ';' ends a name on
// either side, so SYSTEM.CNF matches SYSTEM.CNF;1.
bool isoNamesMatch(std::string_view recordName, std::string_view wanted);

// The extent a directory record names, from the little-endian halves of its
// both-endian location and size fields.
IsoExtent recordExtent(const std::uint8_t* record);

// The extent of the sector's record named `wanted`. The walk ends at a
// zero record length, and at a record that runs past the sector or whose
// name runs past the record: its bytes, and those after it, are not trusted.
std::optional<IsoExtent> findDirectoryRecord(std::span<const std::uint8_t, kIsoSectorBytes> sector,
                                             std::string_view wanted);

}  // namespace psx::cd
