/*
 * Turns the picker's layout and each panel's picture and logo into a flat pane list. build clears
 * both lists, then for each panel adds the picture centred in the panel's bounds and the logo
 * placed by logoRect, both cut by the panel's edges and tinted by focus. It collects the seam
 * along each panel's right edge separately and appends the seams last.
 */
#include "psx/host/PickerPanes.h"

#include <algorithm>
#include <array>

#include "keplin/log.h"
#include "psx/host/PanelLogo.h"
#include "psx/host/PickerLayout.h"

namespace psx::host {
namespace {

constinit keplin::Channel kPicker{"picker"};

constexpr std::array<float, 4> kFocusedTint{1.0f, 1.0f, 1.0f, 0.0f};
// Dimmed and fully grey.
constexpr std::array<float, 4> kUnfocusedTint{0.78f, 0.78f, 0.78f, 1.0f};
constexpr std::array<float, 4> kSeamTint{0.76f, 0.64f, 0.18f, 0.0f};
// Seams are this fraction of the surface height wide, at least one pixel.
constexpr double kSeamWidth = 0.005;

bool hasSize(const PanelLogo* logo) { return logo != nullptr && logo->size().width > 0 && logo->size().height > 0; }

// The largest width and the largest height among the logos that have a size.
LogoSize referenceSize(std::span<const PanelSource> sources) {
    // Width and height are maximised separately, so the reference may match no single logo.
    LogoSize reference;
    for (const PanelSource& source : sources) {
        if (hasSize(source.logo)) {
            reference.width = std::max(reference.width, source.logo->size().width);
            reference.height = std::max(reference.height, source.logo->size().height);
        }
    }
    return reference;
}

std::array<float, 4> edges(const PanelLayout& g) {
    return {static_cast<float>(g.topLeft), static_cast<float>(g.bottomLeft), static_cast<float>(g.topRight),
            static_cast<float>(g.bottomRight)};
}

// A seam spans the panel's right edge from top to bottom, widened by half its width on each side.
// Example: top 225, bottom 275 and width 3 give x 223.5 and width 53.
psx::render::Pane seamAlong(const PanelLayout& g, float height, int width) {
    const float half = static_cast<float>(width) * 0.5f;
    const auto top = static_cast<float>(g.topRight);
    const auto bottom = static_cast<float>(g.bottomRight);
    psx::render::Pane seam;
    seam.useWhite = true;
    seam.x = std::min(top, bottom) - half;
    seam.width = std::max(top, bottom) + half - seam.x;
    seam.height = height;
    seam.seam = {top - half, bottom - half, top + half, bottom + half};
    seam.tint = kSeamTint;
    return seam;
}

}  // namespace

std::span<const psx::render::Pane> PickerPanes::build(const PickerLayout& layout, std::span<const PanelSource> sources,
                                                      int focused, psx::render::RenderDevice& device) {
    panes.clear();
    seams.clear();
    if (sources.empty()) {
        return panes;
    }
    // Every panel is the full surface height, so panel 0's height serves all.
    const auto height = static_cast<float>(layout.panel(0).height);
    const int truncated = static_cast<int>(static_cast<double>(height) * kSeamWidth);
    // Example: height 720 gives 3.6, truncated to 3; height 300 gives 1, which stays 1.
    const int seamWidth = truncated < 2 ? 1 : truncated;
    // One reference for all panels, so the logos share a scale.
    const LogoSize reference = referenceSize(sources);
    for (std::size_t i = 0; i < sources.size(); ++i) {
        const int index = static_cast<int>(i);
        const PanelSource& source = sources[i];
        const PanelLayout g = layout.panel(index);
        const std::array<float, 4>& tint = index == focused ? kFocusedTint : kUnfocusedTint;
        const psx::render::PresentedPicture& picture = source.picture;
        // Only a picture that shows and has a nonempty viewport gets a pane. It is centred in the
        // bounds: a bounds width of 400 and a picture width of 320 put it 40 pixels in.
        if (picture.shows() && picture.viewport.w > 0 && picture.viewport.h > 0) {
            panes.push_back({.texture = picture.texture,
                             .x = static_cast<float>(g.boundsX + (g.boundsWidth - picture.size.width) / 2),
                             .y = static_cast<float>(g.boundsY + (g.boundsHeight - picture.size.height) / 2),
                             .width = static_cast<float>(picture.size.width),
                             .height = static_cast<float>(picture.size.height),
                             .seam = edges(g),
                             .tint = tint});
        }
        if (hasSize(source.logo)) {
            const LogoRect rect = g.logoRect(source.logo->size(), reference);
            // The logo's texture is made on first use, or made again when the device changed.
            panes.push_back({.texture = source.logo->texture(device),
                             .x = static_cast<float>(rect.x),
                             .y = static_cast<float>(rect.y),
                             .width = static_cast<float>(rect.width),
                             .height = static_cast<float>(rect.height),
                             .seam = edges(g),
                             .tint = tint});
        }
        keplin::debug(kPicker, "panel {} picture {}x{} logo {} cover {}x{} at {},{}", index, picture.size.width,
                      picture.size.height, source.logo != nullptr ? "yes" : "no", g.boundsWidth, g.boundsHeight,
                      g.boundsX, g.boundsY);
        // One seam fewer than panels: none after the last.
        if (i + 1 < sources.size()) {
            seams.push_back(seamAlong(g, height, seamWidth));
        }
    }
    // The seams go after every picture and logo.
    panes.insert(panes.end(), seams.begin(), seams.end());
    return panes;
}

}  // namespace psx::host
