#pragma once

#include <cstdint>

class Mods;

namespace psx::present {

// The player's aspect selector (the "aspect" setting).
enum class PresentationAspect : std::uint8_t {
    console = 0,    // the console's own 4:3 picture
    wide16x9 = 1,   // 16:9: the native width times 4/3
    wide21x9 = 2,   // 21:9: the native width times 7/4
    sinkAspect = 3  // the window's own aspect ("ASPECT_AUTO")
};

// The selector the settings hold; a value past the last one breaks the
// settings' contract and aborts with "invalid aspect selector N" on "wide".
PresentationAspect presentationAspectFor(const Mods& mods);
PresentationAspect presentationAspectFor(std::int32_t selector);

}  // namespace psx::present
