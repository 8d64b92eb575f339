/*
 * Checks how PickerPanes turns a PickerLayout and per-panel sources (a picture and an optional
 * logo) into the flat list of render panes drawn each frame. Per panel, a pane is emitted for its
 * picture and for its logo, dimmed unless focused. A gold seam pane follows between each pair of
 * neighbours, so seams lie on top. No render device is brought up, so textures are never created
 * or read, and the tests compare only pane geometry, tints and textures.
 */
#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "psx/host/PanelLogo.h"
#include "psx/host/PickerLayout.h"
#include "psx/host/PickerPanes.h"
#include "psx/render/RenderDevice.h"
#include "support/log_capture.h"

namespace {

using psx::host::LogoImage;
using psx::host::PanelLogo;
using psx::host::PanelSource;
using psx::host::PickerLayout;
using psx::host::PickerPanes;
using psx::render::Pane;

// Tints compared exactly against the panes: the focused panel's, an unfocused panel's, and the
// seam's.
constexpr std::array<float, 4> kFocused{1.0f, 1.0f, 1.0f, 0.0f};
constexpr std::array<float, 4> kDimmed{0.78f, 0.78f, 0.78f, 1.0f};
constexpr std::array<float, 4> kGold{0.76f, 0.64f, 0.18f, 0.0f};

// Panes are only described here: textures are never touched, so a picture
// may stand for one by any non-null handle, and the device stays down.
SDL_GPUTexture* const kPicture = reinterpret_cast<SDL_GPUTexture*>(0x10);

// The viewport covers the whole picture, so the pane's size is the picture's size.
PanelSource withPicture(int width, int height, const PanelLogo* logo = nullptr) {
    return {.picture = {.texture = kPicture, .size = {width, height}, .viewport = {0, 0, width, height}}, .logo = logo};
}

struct PaneSet {
    // Each set uses a selected share of 0.5, the given slant and a response of 1, so panes follow
    // the target layout at once.
    PaneSet(int panels, int width, int height, float slant = 0) : layout(panels, {0.5f, slant, 1.0f}) {
        layout.setSurface(width, height);
    }
    std::vector<Pane> build(std::vector<PanelSource> sources, int focused = 0) {
        // The span refers to storage held by `panes`; copying it into a vector lets the tests
        // compare whole lists.
        const std::span<const Pane> built = panes.build(layout, sources, focused, device);
        return {built.begin(), built.end()};
    }

    PickerLayout layout;
    PickerPanes panes;
    // Never brought up, which is why logo textures come out null.
    psx::render::RenderDevice device;
};

TEST(PickerPanes, OnePanelGivesItsPictureAndLogoAndNoSeam) {
    PaneSet set(1, 960, 720);
    const PanelLogo logo(LogoImage{32, 16, std::vector<std::uint8_t>(32 * 16 * 4)});
    const std::vector<Pane> panes = set.build({withPicture(640, 480, &logo)});
    ASSERT_EQ(panes.size(), 2u);
    EXPECT_EQ(panes[0].texture, kPicture);
    // (960 − 640) / 2 = 160 across and (720 − 480) / 2 = 120 down.
    EXPECT_EQ(panes[0].x, 160.0f) << "the picture is centred in the panel's bounds";
    EXPECT_EQ(panes[0].y, 120.0f);
    EXPECT_EQ(panes[0].width, 640.0f);
    // A single panel has no neighbour, so its edges are the surface's vertical sides, at 0 and
    // 960.
    EXPECT_EQ(panes[0].seam, (std::array<float, 4>{0, 0, 960, 960}));
    EXPECT_EQ(panes[0].tint, kFocused);
    // The logo at the largest scale (18x) whose rows stay below the top,
    // centred at a fifth of the height.
    EXPECT_EQ(panes[1].x, 192.0f);
    // 18 × 16 = 288 rows centred on 720 / 5 = 144 start at row 0; at 19×, 304 rows would start at
    // −8.
    EXPECT_EQ(panes[1].y, 0.0f);
    EXPECT_EQ(panes[1].width, 576.0f);
    EXPECT_EQ(panes[1].height, 288.0f);
    // No sources produce no panes at all.
    EXPECT_TRUE(set.build({}).empty());
}

TEST(PickerPanes, SeamsFollowTheSurfaceHeightAndLieOnTop) {
    struct Case {
        int height;
        float width;
    };
    // The seam's line thickness rises with the surface height: 3 at 720, 2 at 400, 1 at 300.
    for (const Case c : {Case{720, 3.0f}, Case{300, 1.0f}, Case{400, 2.0f}}) {
        SCOPED_TRACE(c.height);
        PaneSet set(2, 1000, c.height, 0.05f);
        const std::vector<Pane> panes = set.build({withPicture(100, 100), withPicture(100, 100)}, 1);
        ASSERT_EQ(panes.size(), 3u);
        EXPECT_EQ(panes[0].tint, kDimmed);
        EXPECT_EQ(panes[1].tint, kFocused);
        const Pane& seam = panes[2];
        EXPECT_TRUE(seam.useWhite);
        EXPECT_EQ(seam.texture, nullptr);
        EXPECT_EQ(seam.tint, kGold);
        const float half = c.width / 2;
        // The seam follows the 475-to-525 lean and is widened by half the thickness on each side.
        EXPECT_EQ(seam.seam, (std::array<float, 4>{475 - half, 525 - half, 475 + half, 525 + half}));
        EXPECT_EQ(seam.x, 475 - half);
        // The pane spans the lean (50) plus the full thickness, at the surface's full height.
        EXPECT_EQ(seam.width, 50 + c.width);
        EXPECT_EQ(seam.height, static_cast<float>(c.height));
    }
}

TEST(PickerPanes, PanelsWithoutPictureOrLogoStillGetTheirSeam) {
    PaneSet set(3, 900, 600);
    const PanelLogo logo(LogoImage{10, 10, std::vector<std::uint8_t>(400)});
    PanelSource noViewport = withPicture(100, 100);
    noViewport.picture.viewport.w = 0;
    // Panel 0 has nothing to draw, panel 1 has only a logo, and panel 2 has a picture whose
    // viewport is zero wide and so draws no picture pane.
    const std::vector<Pane> panes = set.build({PanelSource{}, {.picture = {}, .logo = &logo}, noViewport});
    ASSERT_EQ(panes.size(), 3u);
    // The three panes are panel 1's logo and the two seams of three panels.
    EXPECT_EQ(panes[0].texture, nullptr) << "the logo pane of panel 1, its texture not made on a device that is down";
    EXPECT_FALSE(panes[0].useWhite);
    EXPECT_EQ(panes[0].tint, kDimmed);
    EXPECT_TRUE(panes[1].useWhite);
    EXPECT_TRUE(panes[2].useWhite);
}

TEST(PickerPanes, LogosWithoutSizeAreNeitherDrawnNorMeasuredYetReported) {
    PaneSet set(2, 1000, 600);
    const PanelLogo empty(LogoImage{0, 40, {}});
    const PanelLogo small(LogoImage{10, 10, std::vector<std::uint8_t>(400)});
    std::vector<Pane> panes;
    const std::vector<std::string> lines = testsupport::captureLines("picker", [&] {
        panes = set.build({{.picture = {}, .logo = &empty}, {.picture = {}, .logo = &small}});
    });
    ASSERT_EQ(panes.size(), 2u) << "panel 1's logo and the seam";
    // A zero-width logo neither draws nor sets the reference: the 10-row logo gives 24× (240 rows
    // centred on 120), while 25× would start at −5.
    EXPECT_EQ(panes[0].height, 240.0f) << "the reference is the small logo's 10 rows (24x), not the empty one's 40";
    // Both panels are logged as having a logo, even the one with no size.
    EXPECT_EQ(lines, (std::vector<std::string>{"[picker] panel 0 picture 0x0 logo yes cover 500x600 at 0,0",
                                               "[picker] panel 1 picture 0x0 logo yes cover 500x600 at 500,0"}));
}

}  // namespace
