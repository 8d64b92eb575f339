/*
 * Turns a displayed source and a target size into the present shader's uniforms. fitToTarget
 * compares aspects, letterboxing in a window and centre-cropping in a pane. planPresent then
 * scales the resulting source rectangle by the picture scale.
 */
#include "psx/present/PresentLayout.h"

#include <algorithm>

namespace psx::present {
namespace {

// The default shown aspect is 4·columns : 3·native width, so a native-width
// picture is 4:3 and a widened one is wider in the same proportion.
constexpr std::int64_t kAspectColumns = 4;
constexpr std::int64_t kAspectRows = 3;

struct Fit {
    std::int32_t viewportX = 0;
    std::int32_t viewportY = 0;
    std::int32_t viewportWidth = 0;
    std::int32_t viewportHeight = 0;
    std::int32_t shownColumns = 0;  // r
    std::int32_t shownRows = 0;     // w
    std::int32_t columnCrop = 0;    // f
    std::int32_t rowCrop = 0;       // h
};

// Target and picture proportions are compared as cross products, which
// exceed 32 bits for large panes and sinks.
Fit fitToTarget(const PresentInputs& in, std::int32_t columns, std::int32_t rows) {
    // At least one column, so the default aspect never has a zero side.
    const std::int64_t shown = std::max(columns, 1);
    const bool overridden = in.aspectWidth >= 1 && in.aspectHeight >= 1;
    const std::int64_t aspectRows =
        overridden ? in.aspectHeight : kAspectRows * (in.nativeWidth >= 1 ? in.nativeWidth : shown);
    const std::int64_t aspectColumns = overridden ? in.aspectWidth : kAspectColumns * shown;
    const std::int64_t widthSpan = std::int64_t{in.targetWidth} * aspectRows;
    const std::int64_t heightSpan = std::int64_t{in.targetHeight} * aspectColumns;

    Fit fit{.shownColumns = columns, .shownRows = rows};
    if (in.pane) {
        fit.viewportWidth = in.targetWidth;
        fit.viewportHeight = in.targetHeight;
        // In a pane the whole target is used and the picture is cropped: for 1920x1080 and a
        // 320x240 source the rows branch shows 1,382,400·240 / 1,843,200 = 180 rows, cropping 30
        // at the top.
        if (widthSpan < heightSpan) {
            fit.shownColumns = static_cast<std::int32_t>(widthSpan * columns / heightSpan);
            fit.columnCrop = (columns - fit.shownColumns) / 2;
        } else {
            fit.shownRows = static_cast<std::int32_t>(heightSpan * rows / widthSpan);
            fit.rowCrop = (rows - fit.shownRows) / 2;
        }
        return fit;
    }
    // Window case: 1920x1080 at native width 320 gives widthSpan 1,843,200 and heightSpan
    // 1,382,400, so the else branch fits 1,382,400 / 960 = 1440 wide by 1080, centred at x 240.
    if (widthSpan < heightSpan) {
        fit.viewportWidth = in.targetWidth;
        fit.viewportHeight = static_cast<std::int32_t>(widthSpan / aspectColumns);
    } else {
        fit.viewportWidth = static_cast<std::int32_t>(heightSpan / aspectRows);
        fit.viewportHeight = in.targetHeight;
    }
    fit.viewportX = (in.targetWidth - fit.viewportWidth) / 2;
    fit.viewportY = (in.targetHeight - fit.viewportHeight) / 2;
    return fit;
}

}  // namespace

PresentPlan planPresent(const PresentInputs& in) {
    // A target without area gives the default plan, with valid false.
    if (in.targetWidth <= 0 || in.targetHeight <= 0) {
        return {};
    }
    // Scale 0 or 1 is VRAM addressed at scale 1; only then are cropping and 24-bit byte addressing
    // applied.
    const bool unscaled = in.scale < 2;
    const std::int32_t l = unscaled ? 1 : in.scale;
    const bool cropped = unscaled && in.cropWidth > 0 && in.cropWidth < in.sourceWidth;
    const std::int32_t columns = cropped ? in.cropWidth : in.sourceWidth;
    const bool bytes = unscaled && in.display24Bit;
    const bool scanout = in.scanoutRows >= 1;
    const std::int32_t rows = scanout ? in.scanoutRows : in.sourceHeight;
    // With no scanout window every source row is shown from row 0.
    const std::int32_t firstRow = scanout ? in.firstRow : 0;

    const Fit fit = fitToTarget(in, columns, rows);

    PresentPlan plan{.valid = true,
                     .targetWidth = in.targetWidth,
                     .targetHeight = in.targetHeight,
                     .viewportX = fit.viewportX,
                     .viewportY = fit.viewportY,
                     .viewportWidth = fit.viewportWidth,
                     .viewportHeight = fit.viewportHeight,
                     .fade = in.fade,
                     .scale = unscaled ? 0 : in.scale};
    // A 24-bit display is addressed in bytes: two per halfword, three per pixel.
    plan.disp[0] = bytes ? fit.columnCrop * 3 + 2 * in.sourceX : l * (fit.columnCrop + in.sourceX);
    // The vertical offset counts from the scanout's first row, plus any pane row crop.
    plan.disp[1] = l * (fit.rowCrop + in.sourceY - firstRow);
    plan.disp[2] = l * fit.shownColumns;
    plan.disp[3] = l * fit.shownRows;
    plan.fmt = {bytes ? 1 : 0, l * in.sourceY, l * (in.sourceHeight + in.sourceY), 0};
    // With no explicit column span the shown columns equal disp's horizontal span; otherwise they
    // are offset from the source x.
    if (in.columnsCount < 1) {
        plan.cols = {plan.disp[0], plan.disp[0] + l * fit.shownColumns, 0, 0};
    } else {
        const std::int32_t first = in.sourceX + in.columnsOffset;
        plan.cols = {l * first, l * (first + in.columnsCount), 0, 0};
    }
    return plan;
}

}  // namespace psx::present
