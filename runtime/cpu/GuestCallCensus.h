#pragma once

#include <cstdint>
#include <string_view>

namespace psx::cpu {

// How often resumable guest calls needed more than one host turn.
struct GuestCallCensus {
    std::uint64_t completed = 0;      // resumable calls that returned
    std::uint64_t resumed = 0;        // of those, calls that needed more than one turn
    std::uint64_t resumedCycles = 0;  // guest cycles of those calls
    std::uint32_t deepest = 0;        // the most turns any call took

    void recordCompleted(std::uint32_t entry, std::uint32_t returnAddress, std::uint32_t turns, std::uint64_t cycles);
    void log(std::string_view reason) const;
};

}  // namespace psx::cpu
