#include "iso_image.h"

#include <string_view>

#include "keplin/little_endian.h"

namespace {

constexpr size_t kSectorBytes = 2048;
constexpr uint32_t kPrimaryVolumeDescriptor = 16;

bool sameName(std::string_view recorded, std::string_view wanted) {
    return recorded.substr(0, recorded.find(';')) == wanted;
}

std::optional<IsoExtent> findInDirectory(std::span<const uint8_t> image, IsoExtent directory, std::string_view name) {
    const uint64_t sectors = (uint64_t(directory.bytes) + kSectorBytes - 1) / kSectorBytes;
    for (uint64_t s = 0; s < sectors; ++s) {
        const uint64_t start = (directory.lba + s) * kSectorBytes;
        if (start + kSectorBytes > image.size()) {
            return std::nullopt;
        }
        const uint8_t* sector = image.data() + start;
        for (size_t at = 0; at < kSectorBytes && sector[at] != 0;) {
            const size_t length = sector[at];
            if (length < 34 || at + length > kSectorBytes || 33 + size_t(sector[at + 32]) > length) {
                break;
            }
            const std::string_view recorded(reinterpret_cast<const char*>(sector + at + 33), sector[at + 32]);
            if (sameName(recorded, name)) {
                return IsoExtent{keplin::load_le32(sector + at + 2), keplin::load_le32(sector + at + 10)};
            }
            at += length;
        }
    }
    return std::nullopt;
}

}  // namespace

std::optional<IsoExtent> findIsoFile(std::span<const uint8_t> image, const std::string& path) {
    const uint64_t pvd = uint64_t(kPrimaryVolumeDescriptor) * kSectorBytes;
    if (image.size() < pvd + kSectorBytes || image[pvd] != 1) {
        return std::nullopt;
    }
    std::optional<IsoExtent> entry =
        IsoExtent{keplin::load_le32(&image[pvd + 158]), keplin::load_le32(&image[pvd + 166])};
    std::string_view rest = path;
    while (entry && !rest.empty()) {
        const size_t slash = rest.find('/');
        entry = findInDirectory(image, *entry, rest.substr(0, slash));
        rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
    }
    return entry;
}
