#pragma once

#include <cstdint>
#include <optional>

namespace psx::present {

// What one show presents, for the present-cadence meter, the bug report and
// the "presentseq" line.
struct PresentNote {
    std::uint64_t fence = 0;
    std::optional<std::uint64_t> shown;  // the number of the shown record
    std::optional<std::uint64_t> from;   // the record an in-between blends from
    float t = 0;                         // blend position, 0 to 1
    std::int32_t interval = 0;           // fields between the two records' draw entries; 0 for a plain present
    std::int32_t fields = 0;             // the present's cadence
    std::int32_t presents = 0;
    bool composed = false;  // the picture comes from an in-between record
    bool cut = false;
    std::int32_t logic = 0;  // the title's logic frame number
};

// What kind of picture was built last; it decides what its show tells the watchdog.
enum class PresentCompletion : std::uint8_t {
    guestFrame = 0,  // a guest frame's main present
    progress = 1     // any other picture: the first one at boot, the end of a movie
};

}  // namespace psx::present
