#pragma once

#include <filesystem>
#include <string_view>
#include <utility>

#include "psx/host/TitleAvailabilityProbe.h"
#include "support/guest_program.h"

namespace testsupport {

// A title as the probe reports it when its executable, here one of the
// project's guest programs, is in place and admitted.
inline psx::host::TitleAvailability availableTitle(const psx::host::TitleIdentity& identity,
                                                   std::filesystem::path executable, std::string_view guestProgram) {
    return {
        .identity = &identity,
        .executable = std::move(executable),
        .bytes = guestExecutable(guestProgram),
        .state = psx::host::AvailabilityState::available,
        .reason = {},
    };
}

}  // namespace testsupport
