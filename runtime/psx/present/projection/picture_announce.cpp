/*
 * Logs the native picture whenever its aspect, native width or render width changes, and warns
 * when a requested wide picture did not come about. announceOnChange builds the announced triple
 * and compares it with the copy kept in the render substrate. Only when it differs is it stored
 * and logged, and then classified. Each picture state is therefore reported once.
 */
#include "psx/present/projection/picture_announce.h"

#include <algorithm>

#include "psx/core/Core.h"
#include "psx/game/GameRuntime.h"
#include "psx/game/Mods.h"
#include "psx/gpu/device/GpuDevice.h"
#include "psx/present/projection/GuestProjection.h"
#include "psx/present/projection/GuestWidescreenProjection.h"
#include "psx/present/projection/log_channels.h"

namespace psx::picture {

using psx::present::PresentationAspect;

// The checks run in a fixed order, so an earlier cause wins: a render width above native counts as
// wide whatever the aspect, and crop mode rules out every later reason. Example: aspect wide16x9,
// with a projection, on the record path, native 320 and render 320, gives widthUnchanged.
WideOutcome classifyWide(PresentationAspect aspect, bool crop, bool hasProjection, bool recordPath, int nativeWidth,
                         int renderWidth) {
    if (renderWidth > nativeWidth) {
        return WideOutcome::wide;
    }
    if (crop) {
        return WideOutcome::crop;
    }
    if (aspect == PresentationAspect::console) {
        return WideOutcome::notRequested;
    }
    if (!hasProjection) {
        return WideOutcome::noProjection;
    }
    if (!recordPath) {
        return WideOutcome::devicePath;
    }
    return aspect == PresentationAspect::sinkAspect ? WideOutcome::noWideSink : WideOutcome::widthUnchanged;
}

// Only the four failure outcomes carry text. notRequested, wide and crop give an empty view, which
// announceOnChange takes as nothing to warn about.
std::string_view wideOutcomeReason(WideOutcome outcome) {
    switch (outcome) {
        case WideOutcome::noProjection:
            return "this title declares no guest widescreen projection";
        case WideOutcome::devicePath:
            return "RenderPath::Device presents the GPU device's own 4:3 picture";
        case WideOutcome::noWideSink:
            return "aspect=3 is ASPECT_AUTO, which resolves to the SINK's aspect, and this run has no wide sink to "
                   "resolve to";
        case WideOutcome::widthUnchanged:
            return "a non-4:3 aspect was requested and possible, but the render width did not exceed the native width";
        default:
            return {};
    }
}

void announceOnChange(Core& core, int width) {
    const Mods& mods = *core.presentation.mods;
    const int native = core.gpu->displayArea().width;
    // When widePresentation holds, the render width is raised to at least widePresentationWidth;
    // for example, width 320 and a wide width of 427 give 427.
    const int render = psx::present::widePresentation(core)
                           ? std::max(width, static_cast<int>(psx::present::widePresentationWidth(core)))
                           : width;
    const psx::present::GuestWidescreenProjection* projection = core.runtime.guestWidescreenProjection();
    // A title's projection decides the aspect; without one, the Mods selector is read directly.
    const PresentationAspect aspect =
        projection != nullptr ? projection->presentationAspect(core) : psx::present::presentationAspectFor(mods);
    const psx::present::RenderSubstrate::AnnouncedPicture picture{static_cast<std::uint8_t>(aspect), native, render};
    if (picture == core.renderSubstrate.announcedPicture) {
        return;
    }
    core.renderSubstrate.announcedPicture = picture;
    keplin::info(psx::channel::kWide, "native picture: aspect={} native_width={} render_width={}", picture.aspect,
                 native, render);
    const bool crop = mods.widescreen == 1 && core.runtime.cropUiLayers(core) != nullptr;
    const bool recordPath = core.renderSubstrate.renderPath == psx::present::RenderPath::record;
    const std::string_view reason =
        wideOutcomeReason(classifyWide(aspect, crop, projection != nullptr, recordPath, native, render));
    if (!reason.empty()) {
        keplin::warn(psx::channel::kWide,
                     "a wide picture was REQUESTED and did not happen: render_width={} is not greater than "
                     "native_width={} because {}; any widescreen claim from this run is void",
                     render, native, reason);
    }
}

}  // namespace psx::picture
