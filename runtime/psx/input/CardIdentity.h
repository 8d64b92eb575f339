#pragma once

#include <cstdint>
#include <string>

#include "keplin/content.h"

namespace psx::input {

// Which memory card a pad recording started from: the title's front end
// answers differently depending on what the card holds, so a replay against
// another card would press the same buttons on a different screen.
struct CardIdentity {
    static constexpr std::uint8_t kUnknown = 0;  // the recording does not say
    static constexpr std::uint8_t kNoImage = 1;  // no card image existed
    static constexpr std::uint8_t kSha256 = 2;   // the digest is the image's SHA-256
    static constexpr std::uint8_t kLastKind = kSha256;

    std::uint8_t kind = kUnknown;
    keplin::content::Sha256Digest digest{};

    // "unknown", "no card image", "sha256 " + 64 hex digits, or "invalid".
    std::string describe() const;

    // Kind and every digest byte, whatever the kind.
    bool operator==(const CardIdentity&) const = default;
};

}  // namespace psx::input
