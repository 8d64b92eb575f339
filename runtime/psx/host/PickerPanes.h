#pragma once

#include <span>
#include <vector>

#include "psx/host/PanelSource.h"
#include "psx/render/Pane.h"

namespace psx::render {
class RenderDevice;
}

namespace psx::host {

class PickerLayout;

// The picker's picture as panes: per panel its preview and its logo, cut
// along the panel's slanted edges, the focused one in colour and the others
// dimmed grey, then a gold seam between each two panels on top.
class PickerPanes {
public:
    // One source per panel, in panel order. The list stays valid until the
    // next build.
    std::span<const psx::render::Pane> build(const PickerLayout& layout, std::span<const PanelSource> sources,
                                             int focused, psx::render::RenderDevice& device);

    std::vector<psx::render::Pane> panes;
    std::vector<psx::render::Pane> seams;
};

}  // namespace psx::host
