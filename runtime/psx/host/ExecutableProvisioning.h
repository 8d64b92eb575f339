#pragma once

#include <cstdint>
#include <filesystem>

#include "psx/host/TitleIdentity.h"

namespace psx::host {

enum class Provisioning : std::uint8_t {
    present,    // the executable file already exists
    extracted,  // it was written from the disc now
    missing,    // it does not exist and could not be extracted
};

// Extracts the title's boot executable from its disc when nothing is at the
// path yet. An existing file is not examined: selection checks it later.
Provisioning provisionExecutable(const TitleIdentity& identity, const std::filesystem::path& executable);

}  // namespace psx::host
