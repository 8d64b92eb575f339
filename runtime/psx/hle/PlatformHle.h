#pragma once

#include <array>
#include <cstdint>

class Core;
class Game;

// Up to 32 guest routine addresses whose calls are served by native code (the
// title's copies of stock SDK routines). The native dispatcher asks it for
// every guest call target before the BIOS vectors. The platform-services
// issue fills in binding and the VSync contract.
class PlatformHle {
public:
    using Service = void (*)(Core*);
    static constexpr int kCapacity = 32;

    // Registers or replaces; false when the table is full.
    bool insert(unsigned address, Service service) {
        for (int i = 0; i < count; ++i) {
            if (addresses[i] == address) {
                services[i] = service;
                return true;
            }
        }
        if (count == kCapacity)
            return false;
        addresses[count] = address;
        services[count] = service;
        ++count;
        low = count == 1 || address < low ? address : low;
        high = count == 1 || address > high ? address : high;
        return true;
    }

    Service lookup(unsigned address) const {
        if (count == 0 || address < low || address > high)
            return nullptr;
        for (int i = 0; i < count; ++i)
            if (addresses[i] == address)
                return services[i];
        return nullptr;
    }

    Game* game = nullptr;
    std::array<std::uint32_t, kCapacity> addresses{};
    std::array<Service, kCapacity> services{};
    std::int32_t count = 0;
    std::uint32_t low = 0;
    std::uint32_t high = 0;
};
