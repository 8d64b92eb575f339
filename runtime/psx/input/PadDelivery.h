#pragma once

#include <array>
#include <cstdint>

namespace psx::input {

// One pad frame's delivery: the two 4-byte controller records the guest
// reads (status, pad id, buttons low, buttons high) and whether a controller
// sits on port 2.
struct PadDelivery {
    static constexpr std::uint8_t kStatusOk = 0x00;
    static constexpr std::uint8_t kDigitalPadId = 0x41;

    std::array<std::uint8_t, 8> records{};
    bool port2Present = false;

    static PadDelivery of(std::uint16_t port1, std::uint16_t port2, bool port2Present) {
        return {{kStatusOk, kDigitalPadId, static_cast<std::uint8_t>(port1), static_cast<std::uint8_t>(port1 >> 8),
                 kStatusOk, kDigitalPadId, static_cast<std::uint8_t>(port2), static_cast<std::uint8_t>(port2 >> 8)},
                port2Present};
    }
};

}  // namespace psx::input
