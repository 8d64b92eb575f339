#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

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
    // Missing only because no image was named or found: the player has not
    // given the disc yet, which the first-run setup asks for.
    bool noDiscKnown = false;

    // What made a named or found image unusable; empty when none is known.
    std::string_view discCause() const { return noDiscKnown ? std::string_view() : problem; }
};

// Extracts the title's boot executable from its disc when nothing is at the
// path yet. An existing file is not examined: selection checks it later.
ProvisioningResult provisionExecutable(const TitleIdentity& identity, const std::filesystem::path& executable);

// Whether the title's disc is at hand and holds the title: `present` when
// it does, otherwise `missing` with the cause, as provisioning tells it. A
// provisioned executable boots nothing without its disc.
ProvisioningResult findTitleDisc(const TitleIdentity& identity);

}  // namespace psx::host
