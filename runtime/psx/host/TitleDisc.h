#pragma once

#include <filesystem>

#include "psx/cd/Disc.h"
#include "psx/host/TitleIdentity.h"

namespace psx::host {

// A title's disc opened outside a running machine; destroying it closes the image.
class TitleDisc {
public:
    // Binds the title's saved disc and variable; the image opens on first need.
    explicit TitleDisc(const TitleIdentity& identity);
    // Opens that image at once.
    explicit TitleDisc(const std::filesystem::path& image);

    // True when an image is open, else whether the disc finds one now.
    bool opened();

    psx::cd::Disc disc;
};

}  // namespace psx::host
