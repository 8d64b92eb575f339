#pragma once

#include <cstdint>

class Core;

namespace psx::present {

// The sandbox in which an in-between frame re-runs guest drawing code.
// Only the store the motion set writes through is here yet.
class GuestRedraw {
public:
    explicit GuestRedraw(Core& core) : core_(core) {}
    GuestRedraw(const GuestRedraw&) = delete;
    GuestRedraw& operator=(const GuestRedraw&) = delete;

    // A guest store marked as a data write.
    void writeWord(std::uint32_t address, std::uint32_t value);

private:
    Core& core_;
};

}  // namespace psx::present
