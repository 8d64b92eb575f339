// ISO 9660 directory sectors: the record walk of each 2,048-byte sector the
// input holds, looking for a name the input's first bytes give.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "psx/cd/iso_directory.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) {
        return 0;
    }
    const std::size_t nameLength = std::min<std::size_t>(data[0] % 32, size - 1);
    const std::string_view wanted(reinterpret_cast<const char*>(data) + 1, nameLength);
    std::span<const std::uint8_t> rest(data + 1 + nameLength, size - 1 - nameLength);
    do {
        std::array<std::uint8_t, psx::cd::kIsoSectorBytes> sector{};
        const std::size_t taken = std::min(rest.size(), sector.size());
        std::copy_n(rest.begin(), taken, sector.begin());
        rest = rest.subspan(taken);
        if (const auto extent = psx::cd::findDirectoryRecord(sector, wanted)) {
            (void)extent->size;
        }
    } while (!rest.empty());
    return 0;
}
