#pragma once

#include "psx/render/PresentedPicture.h"

namespace psx::host {

class PanelLogo;

// What a picker panel shows: its session's last picture (all zero without
// one) and the logo drawn over it (null for none).
struct PanelSource {
    psx::render::PresentedPicture picture;
    const PanelLogo* logo = nullptr;
};

}  // namespace psx::host
