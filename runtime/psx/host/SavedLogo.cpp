/*
 * Stores a title's picker logo as a binary user file and reads it back. The file is 8 magic bytes,
 * then width and height as little-endian 32-bit words, then the RGBA pixels. save streams all
 * three parts through TitleUserFile::replace. load reads the whole file, capped at the size of the
 * largest logo, checks the magic and both sides, then copies exactly width*height*4 pixel bytes
 * and ignores any bytes after them.
 */
#include "psx/host/SavedLogo.h"

#include <algorithm>
#include <fstream>

#include "keplin/little_endian.h"
#include "keplin/log.h"
#include "keplin/platform.h"

namespace psx::host {
namespace {

constinit const keplin::Channel kPicker{"picker"};
// 8 magic bytes, then 4 for the width at offset 8 and 4 for the height at offset 12.
constexpr std::size_t kHeaderBytes = 16;
// The header and the pixels of the largest logo; a file may be no longer.
constexpr std::size_t kMaxFileBytes = kHeaderBytes + std::size_t{SavedLogo::kMaxSide} * SavedLogo::kMaxSide * 4;

// Low byte first: 640 (0x280) is written as 0x80, 0x02, 0x00, 0x00.
void writeLe32(std::ostream& out, std::uint32_t value) {
    const std::array<char, 4> bytes{static_cast<char>(value), static_cast<char>(value >> 8),
                                    static_cast<char>(value >> 16), static_cast<char>(value >> 24)};
    out.write(bytes.data(), bytes.size());
}

// Rejects a zero side as well as one above kMaxSide, so an empty image is never loaded.
bool sideInRange(std::uint32_t side) { return side >= 1 && side <= SavedLogo::kMaxSide; }

}  // namespace

std::optional<LogoImage> SavedLogo::load() const {
    if (!file.path) {
        return std::nullopt;
    }
    const std::string shown = file.path->string();
    bool missing = false;
    std::string error;
    const std::optional<std::vector<std::uint8_t>> bytes =
        keplin::platform::read_regular_file(*file.path, kMaxFileBytes, missing, error);
    if (!bytes) {
        if (!missing) {
            keplin::warn(kPicker, "the saved logo cannot be read: {}; ignored", error);
        }
        return std::nullopt;
    }
    // A short file or one with a different magic is treated as having no logo, with no warning.
    if (bytes->size() < kHeaderBytes || !std::equal(kSavedLogoMagic.begin(), kSavedLogoMagic.end(), bytes->begin())) {
        return std::nullopt;
    }
    const std::uint32_t width = keplin::load_le32(bytes->data() + 8);
    const std::uint32_t height = keplin::load_le32(bytes->data() + 12);
    if (!sideInRange(width) || !sideInRange(height)) {
        keplin::warn(kPicker, "{} holds a {}x{} logo; ignored", shown, width, height);
        return std::nullopt;
    }
    LogoImage image{static_cast<std::int32_t>(width), static_cast<std::int32_t>(height), {}};
    // With both sides at most 1024, this is at most 1024*1024*4 = 4,194,304 bytes. For example, a
    // 64x32 logo needs 8,192 bytes.
    const std::size_t pixelBytes = std::size_t{width} * height * 4;
    // The subtraction cannot wrap because the size was already checked to be at least
    // kHeaderBytes.
    if (bytes->size() - kHeaderBytes < pixelBytes) {
        keplin::warn(kPicker, "{} is cut short; ignored", shown);
        return std::nullopt;
    }
    image.pixels.assign(bytes->begin() + kHeaderBytes, bytes->begin() + kHeaderBytes + pixelBytes);
    return image;
}

bool SavedLogo::save(const LogoImage& image) const {
    const std::optional<std::string> error = file.replace(std::ios::binary, [&image](std::ostream& out) {
        out.write(kSavedLogoMagic.data(), kSavedLogoMagic.size());
        writeLe32(out, static_cast<std::uint32_t>(image.width));
        writeLe32(out, static_cast<std::uint32_t>(image.height));
        out.write(reinterpret_cast<const char*>(image.pixels.data()),
                  static_cast<std::streamsize>(image.pixels.size()));
    });
    if (error) {
        // Covers a missing user-data directory, a failed write and a failed rename, each reported
        // by replace.
        keplin::warn(kPicker, "cannot keep the logo: {}", *error);
        return false;
    }
    return true;
}

}  // namespace psx::host
