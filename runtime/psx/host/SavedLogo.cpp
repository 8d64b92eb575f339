#include "psx/host/SavedLogo.h"

#include <algorithm>
#include <fstream>

#include "keplin/log.h"

namespace psx::host {
namespace {

constinit const keplin::Channel kPicker{"picker"};
constexpr std::size_t kHeaderBytes = 16;

std::uint32_t readLe32(const char* bytes) {
    std::uint32_t value = 0;
    for (int i = 3; i >= 0; --i) {
        value = value << 8 | static_cast<std::uint8_t>(bytes[i]);
    }
    return value;
}

void writeLe32(std::ostream& out, std::uint32_t value) {
    const std::array<char, 4> bytes{static_cast<char>(value), static_cast<char>(value >> 8),
                                    static_cast<char>(value >> 16), static_cast<char>(value >> 24)};
    out.write(bytes.data(), bytes.size());
}

bool sideInRange(std::uint32_t side) { return side >= 1 && side <= SavedLogo::kMaxSide; }

}  // namespace

std::optional<LogoImage> SavedLogo::load() const {
    if (!file.path) {
        return std::nullopt;
    }
    std::ifstream in(*file.path, std::ios::binary);
    std::array<char, kHeaderBytes> header{};
    if (!in.read(header.data(), header.size()) ||
        !std::equal(kSavedLogoMagic.begin(), kSavedLogoMagic.end(), header.begin())) {
        return std::nullopt;
    }
    const std::uint32_t width = readLe32(header.data() + 8);
    const std::uint32_t height = readLe32(header.data() + 12);
    const std::string shown = file.path->string();
    if (!sideInRange(width) || !sideInRange(height)) {
        keplin::warn(kPicker, "{} holds a {}x{} logo; ignored", shown, width, height);
        return std::nullopt;
    }
    LogoImage image{static_cast<std::int32_t>(width), static_cast<std::int32_t>(height), {}};
    image.pixels.resize(std::size_t{width} * height * 4);
    if (!in.read(reinterpret_cast<char*>(image.pixels.data()), static_cast<std::streamsize>(image.pixels.size()))) {
        keplin::warn(kPicker, "{} is cut short; ignored", shown);
        return std::nullopt;
    }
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
        keplin::warn(kPicker, "cannot keep the logo: {}", *error);
        return false;
    }
    return true;
}

}  // namespace psx::host
