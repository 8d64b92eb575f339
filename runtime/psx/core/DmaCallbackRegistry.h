#pragma once

#include <array>
#include <cstdint>

namespace psx::core {

// The guest's DMA completion callbacks, one per channel 0-6 (0 = none). The
// HLE interrupt path calls the owed ones.
class DmaCallbackRegistry {
public:
    std::uint32_t exchange(unsigned channel, std::uint32_t address) {
        const std::uint32_t previous = callbacks_.at(channel);
        callbacks_.at(channel) = address;
        return previous;
    }
    std::uint32_t current(unsigned channel) const { return callbacks_.at(channel); }

private:
    std::array<std::uint32_t, 7> callbacks_{};
};

}  // namespace psx::core
