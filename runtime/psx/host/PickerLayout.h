#pragma once

#include <cstdint>
#include <vector>

#include "psx/host/PanelLayout.h"
#include "psx/present/PixelSize.h"

namespace psx::host {

// How wide each picker panel is, animated towards the focused panel's
// share, and where the panels lie on the surface. Bad inputs give zero
// geometry, never a failure.
class PickerLayout {
public:
    static constexpr int kMaxPanels = 8;

    // The player's picker settings.
    struct Motion {
        float selectedShare = 0;  // of the surface width, for the focused panel
        float slant = 0;          // seam lean, of the surface width
        float widthResponse = 0;  // of the remaining distance, per host turn
    };

    PickerLayout(int count, Motion motion);

    // `target` becomes the split with the (clamped) panel focused.
    void setSelection(int i);
    void retarget(int i) { setSelection(i); }
    void setSurface(int width, int height);
    // One step of `current` towards `target`; true while a panel was still
    // further than the tolerance away.
    bool advance();
    // From `current`: what is drawn this turn.
    PanelLayout panel(int i) const;
    // From `target`: the size a panel's picture is rendered at, steady while
    // the widths animate.
    psx::present::PixelSize imageSize(int i) const;

    int count = 0;
    float selectedShare = 0;
    float slant = 0;
    float widthResponse = 0;
    int surfaceWidth = 0;
    int surfaceHeight = 0;
    std::vector<float> current;
    std::vector<float> target;

private:
    std::vector<float> split(int focused) const;
    PanelLayout geometry(int i, const std::vector<float>& shares) const;
};

}  // namespace psx::host
