#pragma once

#include <cstdint>

namespace psx::host {

// A logo's size in pixels.
struct LogoSize {
    std::int32_t width = 0;
    std::int32_t height = 0;
};

// Where a logo lands in the surface, in pixels.
struct LogoRect {
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::int32_t width = 0;
    std::int32_t height = 0;

    friend bool operator==(const LogoRect&, const LogoRect&) = default;
};

// One picker panel's geometry in surface pixels: its straight rectangle,
// its slanted edges at the top and bottom of the surface, and the box that
// bounds them. All zero stands for a panel that does not exist.
struct PanelLayout {
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::int32_t topLeft = 0;
    std::int32_t topRight = 0;
    std::int32_t bottomLeft = 0;
    std::int32_t bottomRight = 0;
    std::int32_t boundsX = 0;
    std::int32_t boundsY = 0;
    std::int32_t boundsWidth = 0;
    std::int32_t boundsHeight = 0;
    std::int32_t slant = 0;  // how far each inner seam leans from top to bottom

    // A logo centred at a fifth of the panel's height between its slanted
    // edges, at the scale at which `reference` (the largest logo of all
    // panels) fits, so equal logos come out equal in equal panels.
    LogoRect logoRect(LogoSize logo, LogoSize reference) const;

    friend bool operator==(const PanelLayout&, const PanelLayout&) = default;
};

}  // namespace psx::host
