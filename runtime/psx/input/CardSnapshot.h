#pragma once

#include <cstdint>
#include <vector>

#include "keplin/content.h"

namespace psx::input {

// The memory card as it is now, identifying the card a pad recording starts from.
struct CardSnapshot {
    static constexpr std::uint8_t kNoCard = 0;
    static constexpr std::uint8_t kDigestValid = 2;

    std::uint8_t kind = kNoCard;
    keplin::content::Sha256Digest digest{};
    std::vector<std::uint8_t> bytes;
};

}  // namespace psx::input
