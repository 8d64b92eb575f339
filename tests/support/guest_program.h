#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "support/files.h"

// The guest programs a test binary names in orvanta_test(... GUEST ...),
// built into ORVANTA_GUEST_DIR.
namespace testsupport {

// The PS-X EXE of the named program; empty when it is missing.
inline std::vector<std::uint8_t> guestExecutable(std::string_view name) {
    return readBytes(std::filesystem::path(ORVANTA_GUEST_DIR) / (std::string(name) + ".exe"));
}

}  // namespace testsupport
