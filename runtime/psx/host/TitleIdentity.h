#pragma once

#include <cstdint>
#include <filesystem>
#include <string_view>

namespace psx::host {

// What a title's boot executable must be, byte for byte: the native
// overrides are bound to fixed guest addresses and must meet the code they
// were written for. Constant data of the title port.
struct TitleIdentity {
    std::string_view displayName;
    std::string_view serial;  // also the executable's file name
    std::string_view slug;    // the title's short name for directories
    std::uint64_t executableSize = 0;
    std::string_view sha256;  // 64 lower-case hexadecimal characters
    std::uint32_t entry = 0;
    std::uint32_t globalPointer = 0;
    std::uint32_t textAddress = 0;
    std::uint32_t textSize = 0;
    std::uint32_t stackAddress = 0;
    std::uint32_t stackOffset = 0;
    const char* discEnvVar = nullptr;  // names the title's disc image; may be null
    std::string_view bootFile;         // the executable's name on the disc; may be empty

    // root / slug / serial
    std::filesystem::path defaultExecutable(const std::filesystem::path& root) const { return root / slug / serial; }
};

}  // namespace psx::host
