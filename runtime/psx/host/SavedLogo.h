#pragma once

#include <array>
#include <optional>

#include "psx/host/LogoImage.h"
#include "psx/host/TitleIdentity.h"
#include "psx/host/TitleUserFile.h"

namespace psx::host {

inline constexpr std::array<char, 8> kSavedLogoMagic{'P', 'S', 'X', 'L', 'O', 'G', 'O', '1'};

// A title's logo as its picker panel keeps it across runs: the user file
// "picker-logo.rgba", the magic, width and height as little-endian 32-bit
// words (each 1 to 1024), then the RGBA pixels.
class SavedLogo {
public:
    static constexpr std::uint32_t kMaxSide = 1024;

    explicit SavedLogo(const TitleIdentity& identity) : file(identity, "picker-logo.rgba") {}

    // None for a missing, short or foreign file, and (with a warning on
    // "picker") for an unlikely size, pixels that end early, or a path that
    // is no regular file or is longer than the largest logo. Bytes after the
    // pixels are ignored.
    std::optional<LogoImage> load() const;
    // Replaces the file; false with a warning on "picker" when it cannot.
    bool save(const LogoImage& image) const;

    TitleUserFile file;
};

}  // namespace psx::host
