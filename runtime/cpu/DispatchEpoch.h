#pragma once

#include <cstdint>

namespace psx::cpu {

// Counter of changes that can alter a dispatch decision (overrides installed or
// removed, code images activated, retired or adopted). It starts at 1, so a
// classification cached at epoch 0 never matches.
class DispatchEpoch {
public:
    std::uint64_t value() const { return value_; }
    void advance() { ++value_; }

private:
    std::uint64_t value_ = 1;
};

}  // namespace psx::cpu
