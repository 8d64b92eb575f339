/*
 * Places a title's logo inside one slanted picker panel. logoRect chooses a single scale from the
 * reference size, so panels given the same reference scale their logos alike. fit then tests and
 * positions a size at that scale between the panel's two leaning edges, with the logo's centre at
 * a fixed height.
 */
#include "psx/host/PanelLayout.h"

#include <algorithm>
#include <cmath>

namespace psx::host {
namespace {

// The logo's centre sits this far down the panel, as a fraction of its height.
constexpr double kLogoCentre = 0.2;
constexpr int kBisectionSteps = 24;

// A size placed at a scale between the panel's slanted edges; width 0 when
// it does not fit.
LogoRect fit(const PanelLayout& panel, LogoSize size, double scale) {
    const double height = size.height * scale;
    const double width = size.width * scale;
    // Example: boundsHeight 480 puts the centre at y 96, so a 100-tall logo at scale 1 gets top
    // 46, while at scale 2 it gets top -4 and fails.
    const double top = kLogoCentre * panel.boundsHeight - height / 2;
    if (top < 0) {
        return {};
    }
    const auto edge = [&panel](std::int32_t atTop, std::int32_t atBottom, double y) {
        return atTop + (atBottom - atTop) * y / panel.boundsHeight;
    };
    const double bottom = top + height;
    // A leaning edge has a different x at the logo's top and bottom rows; taking the inner one on
    // each side gives room that holds at every row.
    const double innerLeft =
        std::max(edge(panel.topLeft, panel.bottomLeft, top), edge(panel.topLeft, panel.bottomLeft, bottom));
    const double innerRight =
        std::min(edge(panel.topRight, panel.bottomRight, bottom), edge(panel.topRight, panel.bottomRight, top));
    const double room = innerRight - innerLeft;
    if (width > room) {
        return {};
    }
    return {static_cast<std::int32_t>(std::ceil(innerLeft + (room - width) * 0.5)),
            static_cast<std::int32_t>(std::lround(top)), static_cast<std::int32_t>(std::lround(width)),
            static_cast<std::int32_t>(std::lround(height))};
}

}  // namespace

LogoRect PanelLayout::logoRect(LogoSize logo, LogoSize reference) const {
    if (logo.width <= 0 || logo.height <= 0 || reference.width <= 0 || reference.height <= 0 || boundsHeight <= 0) {
        return {boundsX, boundsY, 0, 0};
    }
    // Largest whole scale first; a reference wider than the panel starts at 0 and skips the loop.
    for (std::int32_t scale = boundsWidth / reference.width; scale >= 1; --scale) {
        if (fit(*this, reference, scale).width > 0) {
            return fit(*this, logo, scale);
        }
    }
    // No whole scale fits: lo keeps the largest fraction found to fit, hi the smallest found not
    // to, and lo 0 yields a zero-width rect.
    double lo = 0;
    double hi = 1;
    for (int step = 0; step < kBisectionSteps; ++step) {
        const double mid = (lo + hi) * 0.5;
        (fit(*this, reference, mid).width > 0 ? lo : hi) = mid;
    }
    return fit(*this, logo, lo);
}

}  // namespace psx::host
