#pragma once

#include <cstdint>
#include <span>

class Core;
class Pad;

namespace psx::frame {
class Timing;
}

namespace psx::diag {

// Logs a digest of guest RAM at every display step while the "fielddigest"
// channel is on, so that two runs can be compared field by field.
class FieldDigest {
public:
    FieldDigest(const psx::frame::Timing& timing, const Core& core, const Pad& pad)
        : timing_(timing), core_(core), pad_(pad) {}

    void recordField();
    std::uint64_t count() const { return count_; }

    // FNV-style hash over the whole little-endian 64-bit words of `bytes`.
    static std::uint64_t hashWords(std::span<const unsigned char> bytes);

private:
    const psx::frame::Timing& timing_;
    const Core& core_;
    const Pad& pad_;
    std::uint64_t count_ = 0;
};

}  // namespace psx::diag
