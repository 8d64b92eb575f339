#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "psx/host/TitleIdentity.h"

namespace psx::host {

enum class Provisioning : std::uint8_t {
    present,    // the executable file already exists
    extracted,  // it was written from the disc now
    missing,    // it does not exist and could not be extracted
};

struct ProvisioningResult {
    Provisioning outcome = Provisioning::missing;
    // When missing, why, in one line for the player: no disc named or found,
    // a named image that cannot be read (with the disc's cause), an image
    // that does not hold the title, or an executable that was not written.
    std::string problem;
};

// Extracts the title's boot executable from its disc when nothing is at the
// path yet. An existing file is not examined: selection checks it later.
ProvisioningResult provisionExecutable(const TitleIdentity& identity, const std::filesystem::path& executable);

}  // namespace psx::host
