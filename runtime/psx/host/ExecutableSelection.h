#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "psx/host/TitleIdentity.h"

namespace psx::cd {
class Disc;
}

// Identifying an executable against the titles' identities. The cheap checks
// come first (the file's size before it is read, the header before the
// digest), so a wrong file is refused without hashing it. Selection logs
// only that a title's digest is not pinned; the callers log the result's
// message.
namespace psx::host {

enum class SelectionKind : std::uint8_t {
    selected,
    unsupportedSerial,  // no title bears the serial
    cannotRead,         // the file or the disc did not give the bytes
    notPsxExe,          // the header does not parse
    identityMismatch,   // size, a header field or the digest differs
};

struct SelectionResult {
    SelectionKind kind = SelectionKind::unsupportedSerial;
    const TitleIdentity* identity = nullptr;  // null for an unsupported serial
    std::string message;
    std::size_t index = 0;            // the identity's position in the span it came from
    std::vector<std::uint8_t> bytes;  // only when selected

    explicit operator bool() const { return kind == SelectionKind::selected; }
};

SelectionResult selectExecutable(std::string_view serial, std::span<const std::uint8_t> bytes,
                                 std::span<const TitleIdentity> titles);
// The serial is the file's name; a size other than the identity's is refused before reading.
SelectionResult selectExecutableFile(const std::filesystem::path& path, std::span<const TitleIdentity> titles);
SelectionResult selectDiscExecutable(psx::cd::Disc& disc, const TitleIdentity& identity);

// "0x" and upper-case digits without leading zeros (zero is 0x0).
std::string hexadecimal(std::uint64_t value);

}  // namespace psx::host
