#pragma once

#include <array>
#include <cstdint>

class Core;

namespace vlm {

// Keeps the 32 general guest registers of the guest code an override
// interrupted, and puts them back when the scope ends, so that the override
// may call game routines in between. hi, lo and pc are not kept; an override
// that answers v0 sets it after the scope has ended.
class GuestRegisters {
public:
    explicit GuestRegisters(Core& core);
    ~GuestRegisters();
    GuestRegisters(const GuestRegisters&) = delete;
    GuestRegisters& operator=(const GuestRegisters&) = delete;

private:
    static constexpr std::size_t kGeneralRegisters = 32;

    Core& core;
    std::array<std::uint32_t, kGeneralRegisters> saved;
};

}  // namespace vlm
