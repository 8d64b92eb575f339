/*
 * Reads whole ISO 9660 files from a disc into memory for callers that need all of a file's bytes
 * at once, and finds a drop-in CHD image in the working directory.
 */
#include "psx/cd/disc_provision.h"

#include <algorithm>
#include <cstring>
#include <string>

#include <fmt/format.h>

#include "psx/cd/Disc.h"
#include "psx/platform/Fs.h"

namespace psx::cd {
namespace {

constexpr std::uint32_t kMaxFileBytes = 2 * 1024 * 1024;

}  // namespace

bool readDiscFile(Disc& disc, const char* path, std::vector<std::uint8_t>& bytes, std::string& refusal) {
    // Cleared first so that every failure path leaves `bytes` empty.
    bytes.clear();
    if (path == nullptr) {
        refusal = "no path was given";
        return false;
    }
    const std::optional<IsoExtent> file = disc.findFile(path, refusal);
    if (!file) {
        return false;
    }
    if (file->size == 0 || file->size > kMaxFileBytes) {
        refusal = fmt::format("{} is {} bytes; a whole-file read takes 1 to {} bytes (the size of main RAM)", path,
                              file->size, kMaxFileBytes);
        return false;
    }
    bytes.resize(file->size);
    std::array<std::uint8_t, Disc::kUserBytes> sector{};
    // Reads consecutive sectors from the file's first LBA, and the last sector copies only the
    // remainder. For example, a file of two and a half sectors reads three.
    for (std::uint32_t done = 0, lba = file->lba; done < file->size; done += Disc::kUserBytes, ++lba) {
        if (!disc.readSector(lba, sector.data())) {
            bytes.clear();
            refusal = fmt::format("sector LBA {} of {} does not read", lba, path);
            return false;
        }
        std::memcpy(bytes.data() + done, sector.data(), std::min<std::uint32_t>(file->size - done, Disc::kUserBytes));
    }
    return true;
}

bool findDropinImage(char* out, std::size_t capacity) {
    const std::string found = Fs::findFirstWithExtension(".", ".chd");
    // An empty result means no image was found; the extra byte is room for the terminating NUL.
    if (found.empty() || found.size() + 1 > capacity) {
        return false;
    }
    std::memcpy(out, found.c_str(), found.size() + 1);
    return true;
}

}  // namespace psx::cd
