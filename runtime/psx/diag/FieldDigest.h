#pragma once

#include <cstdint>
#include <span>

class Game;

namespace psx::diag {

// Logs a digest of guest RAM at every display step while the "fielddigest"
// channel is on, so that two runs can be compared field by field.
class FieldDigest {
public:
    void recordField(const Game& game);
    std::uint64_t count() const { return count_; }

    // FNV-style hash over the whole little-endian 64-bit words of `bytes`.
    static std::uint64_t hashWords(std::span<const unsigned char> bytes);

private:
    std::uint64_t count_ = 0;
};

}  // namespace psx::diag
