/*
 * Works out the record renderer's internal scale from the configured value or the present image's
 * height. It fills a VideoStatus for the overlay from the core's present size, its native or wide
 * display width, and that scale.
 */
#include "psx/render/VideoStatus.h"

#include <algorithm>
#include <cmath>

#include "psx/core/Core.h"
#include "psx/game/Mods.h"
#include "psx/present/projection/GuestProjection.h"
#include "psx/render/RenderState.h"

namespace psx::render {
namespace {

constexpr std::int32_t kLinesPerScale = 240;

}  // namespace

std::int32_t internalScale(std::int32_t configured, std::int32_t presentHeight) {
    // With configured 0 and a 1080-line present image, 1080/240 = 4.5, which lround rounds away
    // from zero to 5; a 100-line image rounds to 0, which the clamp raises to 1.
    const std::int32_t scale =
        configured > 0 ? configured
                       : static_cast<std::int32_t>(std::lround(static_cast<double>(presentHeight) / kLinesPerScale));
    return std::clamp(scale, 1, kMaxInternalScale);
}

VideoStatus videoStatus(Core& core) {
    RenderState& render = *core.presentation.renderState;
    const psx::present::PixelSize present =
        render.presentImage() != nullptr ? render.presentSize() : render.presentImageSize();
    VideoStatus status;
    status.displayWidth = psx::present::widePresentation(core) ? psx::present::widePresentationWidth(core)
                                                               : psx::present::nativeDisplaySize(core).width;
    status.scale = internalScale(core.presentation.mods->ires, present.height);
    status.internalWidth = status.displayWidth * status.scale;
    // The internal height is 240 lines per scale step, whatever the display's height, so scale 3
    // gives 720.
    status.internalHeight = status.scale * kLinesPerScale;
    status.presentWidth = present.width;
    status.presentHeight = present.height;
    return status;
}

}  // namespace psx::render
