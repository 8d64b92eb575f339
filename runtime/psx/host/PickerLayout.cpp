/*
 * Animates panel widths as shares of the surface width. split makes the target shares for a focus,
 * advance eases current toward target each host turn, and geometry turns a share list into one
 * panel's straight and slanted edges.
 */
#include "psx/host/PickerLayout.h"

#include <algorithm>
#include <cmath>

namespace psx::host {
namespace {

// Closer than this, a panel's width snaps to its target.
constexpr float kTolerance = 5e-4f;
// Floor for widthResponse, so a zero or negative setting cannot stop the widths from moving.
constexpr float kSlowestResponse = 0.01f;

}  // namespace

PickerLayout::PickerLayout(int count, Motion motion)
    : count(std::clamp(count, 0, kMaxPanels)),
      selectedShare(std::clamp(motion.selectedShare, 0.0f, 1.0f)),
      slant(motion.slant),
      widthResponse(std::clamp(motion.widthResponse, kSlowestResponse, 1.0f)),
      target(split(0)) {
    // Starts settled with panel 0 focused and no animation pending.
    current = target;
}

std::vector<float> PickerLayout::split(int focused) const {
    if (count <= 1) {
        return std::vector<float>(static_cast<std::size_t>(count), 1.0f);
    }
    // Example: 3 panels with selectedShare 0.5 give 0.25, 0.5, 0.25 when the middle one is
    // focused.
    std::vector<float> shares(static_cast<std::size_t>(count), (1.0f - selectedShare) / static_cast<float>(count - 1));
    shares[static_cast<std::size_t>(focused)] = selectedShare;
    return shares;
}

void PickerLayout::setSelection(int i) {
    if (count > 0) {
        target = split(std::clamp(i, 0, count - 1));
    }
}

void PickerLayout::setSurface(int width, int height) {
    surfaceWidth = std::max(width, 0);
    surfaceHeight = std::max(height, 0);
}

bool PickerLayout::advance() {
    bool moved = false;
    for (std::size_t i = 0; i < current.size(); ++i) {
        const float distance = target[i] - current[i];
        if (std::fabs(distance) <= kTolerance) {
            current[i] = target[i];
        } else {
            // Moves a fixed fraction of the remaining gap: response 0.25 and gap 0.2 move 0.05,
            // then 0.0375, until within tolerance.
            current[i] += distance * widthResponse;
            moved = true;
        }
    }
    return moved;
}

PanelLayout PickerLayout::panel(int i) const { return geometry(i, current); }

psx::present::PixelSize PickerLayout::imageSize(int i) const {
    const PanelLayout layout = geometry(i, target);
    return {layout.boundsWidth, layout.boundsHeight};
}

PanelLayout PickerLayout::geometry(int i, const std::vector<float>& shares) const {
    if (i < 0 || i >= count || surfaceWidth <= 0 || surfaceHeight <= 0) {
        return {};
    }
    const int W = surfaceWidth;
    const bool first = i == 0;
    const bool last = i == count - 1;
    float sum = 0;
    for (int before = 0; before < i; ++before) {
        sum += shares[static_cast<std::size_t>(before)];
    }
    const auto left = static_cast<std::int32_t>(std::lroundf(static_cast<float>(W) * sum));
    // The last panel ends exactly at W, absorbing rounding in the earlier shares.
    const auto right = last ? W
                            : static_cast<std::int32_t>(
                                  std::lroundf(static_cast<float>(W) * (sum + shares[static_cast<std::size_t>(i)])));
    const auto lean = static_cast<std::int32_t>(std::lroundf(static_cast<float>(W) * slant));
    // Each seam is centred on the straight boundary. Example: W 1000 and slant 0.05 give lean 50
    // and half 25, so a boundary at 250 runs from 225 at the top to 275 at the bottom.
    const std::int32_t half = (lean + 1) / 2;

    PanelLayout layout;
    layout.x = left;
    layout.width = std::max(right - left, 0);
    layout.height = surfaceHeight;
    layout.slant = lean;
    // The outer edges of the first and last panels stay vertical at 0 and W.
    layout.topLeft = first ? 0 : left - half;
    layout.bottomLeft = first ? 0 : left - half + lean;
    layout.topRight = last ? W : right - half;
    layout.bottomRight = last ? W : right - half + lean;
    layout.boundsX = std::min(layout.bottomLeft, layout.topLeft);
    layout.boundsWidth = std::max(std::max(layout.bottomRight, layout.topRight) - layout.boundsX, 0);
    layout.boundsHeight = surfaceHeight;
    return layout;
}

}  // namespace psx::host
