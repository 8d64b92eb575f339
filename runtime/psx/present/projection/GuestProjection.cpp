/*
 * Turns the aspect selector, the window size and what the title declares into a
 * GuestProjectionPlan, and answers later questions from the plan that was latched.
 * guestProjectionPlan is a pure function of its inputs; latch gathers those inputs from the Core
 * (render path, the title projection's aspect, crop mode) and stores the result in
 * guestPresentation, which widePresentation, frameWindows, cropShowsUi and classifyCropLayers then
 * read. In crop mode the widths stay native and the plan carries a CropBand; otherwise the native
 * and projection widths are widened by the aspect's ratio to 4:3 and capped at kMaxWideWidth.
 */
#include "psx/present/projection/GuestProjection.h"

#include <algorithm>
#include <cmath>

#include "keplin/fatal.h"
#include "psx/core/Core.h"
#include "psx/game/GameRuntime.h"
#include "psx/game/Mods.h"
#include "psx/gpu/device/GpuDevice.h"
#include "psx/present/projection/GuestWidescreenProjection.h"
#include "psx/present/projection/log_channels.h"

namespace psx::present {
namespace {

constexpr PixelSize kDefaultNative{320, 240};

// Adds 1 to odd values only: 427 becomes 428, 560 stays 560.
std::int32_t roundUpEven(std::int64_t value) { return static_cast<std::int32_t>(value + (value & 1)); }

// A width made wider for the aspect, or kept when the aspect does not widen it.
std::int32_t widen(std::int32_t w, PresentationAspect aspect, PixelSize sink, std::int32_t maxWidth) {
    // Widths that are not above 0 pass through unchanged.
    if (w <= 0) {
        return w;
    }
    std::int64_t num = 0;
    std::int64_t den = 1;
    switch (aspect) {
        case PresentationAspect::console:
            return w;
        case PresentationAspect::wide16x9:
            // 16:9 over 4:3 is 4/3: 320 becomes 1280/3, rounded up to 427 and then to 428.
            num = 4LL * w;
            den = 3;
            break;
        case PresentationAspect::wide21x9:
            // 21:9 over 4:3 is 7/4: 320 becomes 560.
            num = 7LL * w;
            den = 4;
            break;
        case PresentationAspect::sinkAspect:
            if (sink.width <= 0 || sink.height <= 0) {
                return w;
            }
            // The window's aspect divided by 4:3; a 1920 x 1080 window gives 3*1920*320 /
            // (4*1080), about 426.7, so 428.
            num = 3LL * sink.width * w;
            den = 4LL * sink.height;
            break;
    }
    // A ratio not above 1 (a window no wider than 4:3) keeps the width.
    if (num <= w * den) {
        return w;
    }
    // Ceiling division, then rounded up to even.
    const std::int32_t target = roundUpEven((num + den - 1) / den);
    // A target beyond maxWidth is clamped to maxWidth with its low bit cleared.
    return maxWidth > 0 && target > maxWidth ? maxWidth & ~1 : target;
}

CropBand cropBand(PresentationAspect aspect, PixelSize sink) {
    switch (aspect) {
        case PresentationAspect::console:
            return {};
        case PresentationAspect::wide16x9:
            // At 16:9, a 4:3 picture filling the width shows 3/4 of its height; at 21:9, 4/7.
            return {3, 4};
        case PresentationAspect::wide21x9:
            return {4, 7};
        case PresentationAspect::sinkAspect:
            if (sink.width <= 0 || sink.height <= 0) {
                return {};
            }
            // The share is 4h / 3w; a 1920 x 1080 window gives 0.75 and so the band 3/4.
            return cropBandForShare(static_cast<double>(sink.height) * 4.0 / (static_cast<double>(sink.width) * 3.0));
    }
    return {};
}

// The aspect the title's projection asks for; 0 without one or on the device path.
std::uint8_t projectionAspect(const Core& core) {
    const GuestWidescreenProjection* projection = core.runtime.guestWidescreenProjection();
    // Both cases fall back to 0, the console aspect.
    if (projection == nullptr || core.renderSubstrate.renderPath == RenderPath::device) {
        return 0;
    }
    return static_cast<std::uint8_t>(projection->presentationAspect(core));
}

GuestProjectionPlan latch(Core& core, PixelSize native, PixelSize projection, std::int32_t draw, PixelSize sink) {
    // Crop mode needs the widescreen mod set to 1 and a crop UI classifier from the title.
    const GuestProjectionInputs inputs{
        .devicePath = core.renderSubstrate.renderPath == RenderPath::device,
        .aspect = projectionAspect(core),
        .native = native,
        .projection = projection,
        .draw = draw,
        .sink = sink,
        .maxWidth = kMaxWideWidth,
        .widescreen = core.presentation.mods->widescreen == 1 && core.runtime.cropUiLayers(core) != nullptr,
    };
    core.presentation.guestPresentation->plan = guestProjectionPlan(inputs);
    return core.presentation.guestPresentation->plan;
}

}  // namespace

GuestProjectionPlan guestProjectionPlan(const GuestProjectionInputs& in) {
    GuestProjectionPlan plan;
    plan.native = in.native;
    plan.projection = in.projection;
    plan.draw = in.draw;
    // The device path forces the console aspect whatever the inputs carry.
    plan.aspect = in.devicePath ? 0 : in.aspect;
    const auto aspect = static_cast<PresentationAspect>(plan.aspect);
    // Outside crop mode the band stays (0, 0) and never crops, so the widths below are widened
    // instead.
    if (in.widescreen) {
        plan.band = cropBand(aspect, in.sink);
    }
    if (plan.band.crops()) {
        plan.wideNative = plan.native;
        plan.wideProjection = plan.projection;
    } else {
        plan.wideNative = {widen(plan.native.width, aspect, in.sink, in.maxWidth), plan.native.height};
        plan.wideProjection = {widen(plan.projection.width, aspect, in.sink, in.maxWidth), plan.projection.height};
    }
    plan.wideDraw = plan.draw;
    // Half the added width on each side: 320 widened to 428 gives 54.
    plan.nativeMargin = (plan.wideNative.width - plan.native.width) / 2;
    plan.projectionMargin = (plan.wideProjection.width - plan.projection.width) / 2;
    plan.projectionHalf = plan.projection.width / 2;
    plan.projectionRight = plan.wideProjection.width - 1;
    // Unlike the other margins, this is the whole added width beyond the draw width, not halved.
    plan.drawMargin = plan.wideNative.width - plan.draw;
    plan.drawRight = plan.draw - 1;
    return plan;
}

CropBand cropBandForShare(double share) {
    // Written as !(share > 0) so that a NaN share is rejected too.
    if (!(share > 0) || share >= 1) {
        return {};
    }
    CropBand best;
    double bestError = 1.0;
    // Ties keep the smaller denominator, since a later fraction must beat the best error by more
    // than 1e-12: for 0.75, d = 4 gives 3/4 with error 0 and d = 8 with 6/8 does not replace it.
    for (std::int32_t d = 2; d <= 8; ++d) {
        const auto n = static_cast<std::int32_t>(std::lround(d * share));
        if (n < 1 || n > d - 1) {
            continue;
        }
        const double error = std::fabs(share - static_cast<double>(n) / d);
        if (error < bestError - 1e-12) {
            bestError = error;
            best = {n, d};
        }
    }
    return best;
}

GuestProjectionPlan latchRecordDisplay(Core& core, PixelSize size, PixelSize sink) {
    // The record's own size serves as native and projection size, and the draw width is the full
    // width.
    return latch(core, size, size, size.width, sink);
}

GuestProjectionPlan latchGuestProjection(Core& core, GuestProjectionGeometry geometry, PixelSize sink) {
    // keplin::fatal aborts here; no plan is latched.
    if (!core.presentation.attached() || geometry.width <= 0 || geometry.height <= 0 || geometry.draw <= 0) {
        keplin::fatal(channel::kWide,
                      "guest projection latch requires a bound Core/Game and positive projection/draw geometry ({}x{}, "
                      "draw={})",
                      geometry.width, geometry.height, geometry.draw);
    }
    return latch(core, nativeDisplaySize(core), {geometry.width, geometry.height}, geometry.draw, sink);
}

bool widePresentation(const Core& core) {
    if (core.renderSubstrate.renderPath == RenderPath::device) {
        return false;
    }
    // Before the first latch the plan is all zero, so this is false.
    const GuestProjectionPlan& plan = core.presentation.guestPresentation->plan;
    return plan.wideNative.width > plan.native.width;
}

std::int32_t widePresentationWidth(const Core& core) {
    return core.presentation.guestPresentation->plan.wideNative.width;
}

PixelSize nativeDisplaySize(Core& core) {
    const psx::gpu::DisplayArea area = core.gpu->displayArea();
    return {area.width > 0 ? area.width : kDefaultNative.width, area.height > 0 ? area.height : kDefaultNative.height};
}

RecordWindows frameWindows(Core& core) {
    const GuestProjectionPlan& plan = core.presentation.guestPresentation->plan;
    // A picture that is not wide splits no extra width: all windows are zero.
    if (plan.wideNative.width <= plan.native.width) {
        return {};
    }
    const GuestWidescreenProjection* projection = core.runtime.guestWidescreenProjection();
    const RecordWindows limits = projection != nullptr ? projection->pictureBeyondBuffer(core) : kUnlimitedPicture;
    const std::int32_t m = std::max(plan.nativeMargin, 0);
    const std::int32_t total = 2 * m;
    // A negative limit leaves that side no room; any other limit is capped at the whole extra
    // width.
    const std::int32_t availL = limits.margins.left < 0 ? 0 : std::min(limits.margins.left, total);
    const std::int32_t availR = limits.margins.right < 0 ? 0 : std::min(limits.margins.right, total);
    // Left first takes up to its half, right takes what is left up to its limit, and then left
    // grows into whatever right could not take: with m = 54, availL = 20 and availR = 200, the
    // margins become 20 and 88.
    std::int32_t left = std::min(m, availL);
    const std::int32_t right = std::min(total - left, availR);
    left = std::min(total - right, availL);
    // Width that neither side's limit allows is shared out evenly: with availL = 10 and availR =
    // 30, the gap of 68 gives margins of 44 and 64; the two margins always add up to 2m.
    const std::int32_t gap = total - right - left;
    const std::int32_t half = gap / 2;
    return {
        .margins = {left + half, right + gap - half},
        .beyond = {limits.beyond.left < 0 ? 0 : std::min(left, limits.beyond.left),
                   limits.beyond.right < 0 ? 0 : std::min(right, limits.beyond.right)},
    };
}

bool cropShowsUi(Core& core, std::uint32_t packetAddress) {
    const psx::game::UiLayerClassifier* classifier = core.runtime.cropUiLayers(core);
    const CropBand band = core.presentation.guestPresentation->plan.band;
    if (classifier == nullptr || packetAddress == 0 || !band.crops()) {
        return false;
    }
    // The band's numerator is handed to the title's classifier.
    return classifier->isUiLayer(packetAddress, static_cast<std::uint32_t>(band.numerator));
}

void classifyCropLayers(Core& core, PrimitiveMarks entries) {
    // Nothing is marked outside crop mode or for an empty record.
    if (!core.presentation.guestPresentation->plan.band.crops() || entries.empty()) {
        return;
    }
    entries.forEach([&](const DrawPrimitive& primitive, PrimitiveMarks::Marks& marks) {
        // Every primitive's uiLayer mark is overwritten, including with false.
        marks.uiLayer = cropShowsUi(core, primitive.packetAddress);
    });
}

}  // namespace psx::present
