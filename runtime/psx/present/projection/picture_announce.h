#pragma once

#include <cstdint>
#include <string_view>

#include "psx/present/projection/PresentationAspect.h"

class Core;

// Every change of the native picture is announced on the log, with a warning
// when a wide picture was asked for and did not happen.
namespace psx::picture {

enum class WideOutcome : std::uint8_t {
    notRequested = 0,   // no wide picture was asked for
    wide = 1,           // the picture is wide
    crop = 2,           // crop mode is on: no widening expected
    noProjection = 3,   // the title declares no guest widescreen projection
    devicePath = 4,     // the GPU device's own picture is shown
    noWideSink = 5,     // the window's aspect was asked for and it is not wide
    widthUnchanged = 6  // widening was possible but the width did not grow
};

WideOutcome classifyWide(psx::present::PresentationAspect aspect, bool crop, bool hasProjection, bool recordPath,
                         int nativeWidth, int renderWidth);
// Why a requested wide picture did not happen; empty when nothing needs saying.
std::string_view wideOutcomeReason(WideOutcome outcome);
// Called by every display build with the display area's width.
void announceOnChange(Core& core, int renderWidth);

}  // namespace psx::picture
