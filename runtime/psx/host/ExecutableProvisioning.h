#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "psx/host/TitleIdentity.h"

namespace psx::host {

enum class Provisioning : std::uint8_t {
    present,     // the executable file already exists
    extracted,   // it was written from the disc now
    missing,     // it does not exist and could not be extracted
    unwritable,  // the disc holds it, but it cannot be written at its place
};

struct ProvisioningResult {
    Provisioning outcome = Provisioning::missing;
    // Why the title cannot start from its disc now, in one line for the
    // player: no disc named or found, a named image that cannot be read (with
    // the disc's cause), an image that does not hold the title, or an
    // executable that was not written. Empty when the disc is at hand and
    // holds the title; an executable present without its disc boots nothing.
    std::string problem;
    // Only because no image was named or found: the player has not given
    // the disc yet, which the first-run setup asks for.
    bool noDiscKnown = false;

    // What made a named or found image unusable; empty when none is known.
    std::string_view discCause() const { return noDiscKnown ? std::string_view() : problem; }
};

// Extracts the title's boot executable from its disc when nothing is at the
// path yet, and again when the disc's differs from the file extracted
// before (the player chose another release or rip of the same serial): by
// content, written whole. Anything at the path that is not a regular file is
// left alone, and a file is kept while no disc supplies an executable;
// selection checks what is there later.
ProvisioningResult provisionExecutable(const TitleIdentity& identity, const std::filesystem::path& executable);

}  // namespace psx::host
