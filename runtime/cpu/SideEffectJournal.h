#pragma once

#include <cstdint>
#include <optional>

namespace psx::cpu {

enum class SideEffectMode : std::uint8_t { original = 0, native = 1, discarded = 2 };

// The device and host-service effects of one guest or native run. Until the
// journal lands, only its answers to device access exist: an original run
// reads and writes devices, the others neither read nor write them.
class SideEffectJournal {
public:
    explicit SideEffectJournal(SideEffectMode mode) : mode_(mode) {}

    SideEffectMode mode() const { return mode_; }
    std::optional<std::uint32_t> replayDeviceRead(std::uint32_t, std::uint32_t) const {
        if (mode_ == SideEffectMode::original)
            return std::nullopt;
        return 0u;
    }
    void recordDeviceRead(std::uint32_t, std::uint32_t, std::uint32_t) {}
    bool admitDeviceWrite(std::uint32_t, std::uint32_t, std::uint32_t) { return mode_ == SideEffectMode::original; }

private:
    SideEffectMode mode_;
};

}  // namespace psx::cpu
