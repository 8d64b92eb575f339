/*
 * Turns the stored aspect selector into a PresentationAspect and aborts on any value the enum does
 * not hold.
 */
#include "psx/present/projection/PresentationAspect.h"

#include "keplin/fatal.h"
#include "psx/game/Mods.h"
#include "psx/present/projection/log_channels.h"

namespace psx::present {

PresentationAspect presentationAspectFor(const Mods& mods) { return presentationAspectFor(mods.aspect); }

PresentationAspect presentationAspectFor(std::int32_t selector) {
    // Negative values and anything past sinkAspect (3) abort on the "wide" channel; for example,
    // selector 4 stops the run.
    if (selector < 0 || selector > static_cast<std::int32_t>(PresentationAspect::sinkAspect)) {
        keplin::fatal(channel::kWide, "invalid aspect selector {}", selector);
    }
    return static_cast<PresentationAspect>(selector);
}

}  // namespace psx::present
