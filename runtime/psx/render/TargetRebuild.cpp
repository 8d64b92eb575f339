#include "psx/render/TargetRebuild.h"

#include <utility>

#include "psx/platform/Watchdog.h"

namespace psx::render {

// Suspending again is harmless, and needed: the field turn may have resumed
// the watchdog since the last target was made.
void TargetRebuild::begin() {
    underway_ = true;
    psx::platform::Watchdog::suspend();
}

void TargetRebuild::end() {
    if (std::exchange(underway_, false)) {
        psx::platform::Watchdog::resume();
    }
}

}  // namespace psx::render
