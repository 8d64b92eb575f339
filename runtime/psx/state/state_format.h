#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace psx::state {

// A state file: the magic, the format version, the section count, then the
// sections back to back, each a NUL-padded name field, a payload length and
// the payload. Little-endian throughout, no padding. The last counted
// section is the digest: its layout byte, then the SHA-256 of every byte
// before its own name field. A reader ignores bytes after it. Version 1 had
// no digest and named no title.
inline constexpr std::string_view kStateMagic{"PSXSTATE", 8};
inline constexpr std::uint32_t kStateVersion = 2;
inline constexpr std::uint8_t kDigestLayout = 1;
inline constexpr std::size_t kDigestPayloadBytes = 1 + 32;
inline constexpr std::size_t kHeaderBytes = 16;
inline constexpr std::size_t kNameFieldBytes = 32;
inline constexpr std::size_t kMaxNameLength = kNameFieldBytes - 1;
inline constexpr std::size_t kSectionHeadBytes = kNameFieldBytes + 4;
inline constexpr std::uint32_t kMaxSections = 64;
inline constexpr std::size_t kCountOffset = 12;

namespace section {

// The machine's sections, in the order a capture writes them.
inline constexpr std::array<std::string_view, 15> kRequired{
    "cpu", "ram",    "images", "scratchpad", "gte", "gpu",  "kit.spu", "kit.mdec",
    "cdc", "timing", "dma",    "hle",        "sio", "card", "cd",
};

// The title's native state, written after the machine's sections when the title has any.
inline constexpr std::string_view kTitle = "title";
// Which title saved the state, written before the machine's sections.
inline constexpr std::string_view kIdentity = "identity";
// The container's own seal, always last; no section of a machine.
inline constexpr std::string_view kDigest = "digest";

}  // namespace section

inline bool isFrameworkSectionName(std::string_view name) {
    return std::ranges::find(section::kRequired, name) != section::kRequired.end();
}

}  // namespace psx::state
