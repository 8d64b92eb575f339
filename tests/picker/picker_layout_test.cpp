/*
 * Checks PickerLayout, which splits a surface's width among up to eight panels, and the logo
 * placement done by PanelLayout. The layout keeps a `target` width share per panel, set by
 * setSelection, and a `current` share that advance moves toward the target. setSurface fixes the
 * pixel size that panel() uses to produce each panel's rectangle, slanted seam corners and bounds.
 * PanelLayout::logoRect then scales a logo by a whole factor taken from a reference size and fits
 * it inside those bounds.
 */
#include <gtest/gtest.h>

#include <vector>

#include "psx/host/PickerLayout.h"

namespace {

using psx::host::LogoRect;
using psx::host::LogoSize;
using psx::host::PanelLayout;
using psx::host::PickerLayout;

// Wraps construction so tests give only the selected panel's share; with no slant and a response
// of 1, each advance reaches the target in one step.
PickerLayout layout(int count, float share, float slant = 0, float response = 1) {
    return PickerLayout(count, {.selectedShare = share, .slant = slant, .widthResponse = response});
}

TEST(PickerLayout, CountIsHeldToWhatThePickerLaysOut) {
    // Twelve requested panels are held to eight.
    EXPECT_EQ(layout(12, 0.5f).count, 8);
    // A negative count is held to zero; with no panels, panel(0) is a default layout and advance
    // reports that nothing moved.
    PickerLayout none = layout(-3, 0.5f);
    none.setSurface(1000, 600);
    EXPECT_EQ(none.count, 0);
    EXPECT_EQ(none.panel(0), PanelLayout{});
    EXPECT_FALSE(none.advance());
}

TEST(PickerLayout, SelectionSplitsTheWidthAroundTheFocusedPanel) {
    PickerLayout three = layout(3, 0.5f);
    // The selected panel takes `share` and the others split the rest evenly: (1 - 0.5) / 2 = 0.25
    // each.
    EXPECT_EQ(three.target, (std::vector<float>{0.5f, 0.25f, 0.25f}));
    three.setSelection(1);
    EXPECT_EQ(three.target, (std::vector<float>{0.25f, 0.5f, 0.25f}));
    // setSelection changes only the target; current keeps the old split until advance runs.
    EXPECT_EQ(three.current, (std::vector<float>{0.5f, 0.25f, 0.25f}));
    three.setSelection(7);
    // A selection past the last panel is held to the last one, index 2.
    EXPECT_EQ(three.target, (std::vector<float>{0.25f, 0.25f, 0.5f}));
    // A single panel gets the whole width whatever share was asked for.
    EXPECT_EQ(layout(1, 0.3f).target, std::vector<float>{1.0f});
}

TEST(PickerLayout, AdvanceMovesByTheResponseAndSnapsWithinTolerance) {
    PickerLayout full = layout(2, 0.5f, 0, 1);
    full.setSelection(1);
    full.target = {0.2f, 0.8f};
    // advance returns true while it moves; a response of 1 copies the target in one call.
    EXPECT_TRUE(full.advance());
    EXPECT_FLOAT_EQ(full.current[0], 0.2f);
    EXPECT_FLOAT_EQ(full.current[1], 0.8f);
    EXPECT_FALSE(full.advance());
    EXPECT_EQ(full.current, full.target);

    // With response 0.25, one advance covers a quarter of the gap: 0.5 + 0.25 × (0.1 − 0.5) = 0.4.
    PickerLayout slow = layout(2, 0.5f, 0, 0.25f);
    slow.target = {0.1f, 0.9f};
    EXPECT_TRUE(slow.advance());
    EXPECT_FLOAT_EQ(slow.current[0], 0.4f);
    // These shares lie 0.0004 from the target, so advance sets them to the target and reports no
    // movement.
    slow.current = {0.1004f, 0.8996f};
    EXPECT_FALSE(slow.advance());
    EXPECT_EQ(slow.current, slow.target);
}

TEST(PickerLayout, InnerSeamsLeanWhileOuterEdgesStayUpright) {
    // A slant of 0.05 on a 1000-pixel-wide surface gives a 50-pixel lean, shown in the `slant`
    // field.
    PickerLayout two = layout(2, 0.5f, 0.05f);
    two.setSurface(1000, 600);
    const PanelLayout left = two.panel(0);
    // The inner seam runs from x 475 at the top to 525 at the bottom, centred on the 500 split.
    // The bounds widen to 525 to cover the lean, while the outer edge at x 0 stays vertical.
    EXPECT_EQ(left, (PanelLayout{.x = 0,
                                 .y = 0,
                                 .width = 500,
                                 .height = 600,
                                 .topLeft = 0,
                                 .topRight = 475,
                                 .bottomLeft = 0,
                                 .bottomRight = 525,
                                 .boundsX = 0,
                                 .boundsY = 0,
                                 .boundsWidth = 525,
                                 .boundsHeight = 600,
                                 .slant = 50}));
    const PanelLayout right = two.panel(1);
    // The right panel mirrors the left: its seam edge is the same line, its bounds start at the
    // seam's leftmost x (475), and its outer edge at 1000 stays upright.
    EXPECT_EQ(right, (PanelLayout{.x = 500,
                                  .y = 0,
                                  .width = 500,
                                  .height = 600,
                                  .topLeft = 475,
                                  .topRight = 1000,
                                  .bottomLeft = 525,
                                  .bottomRight = 1000,
                                  .boundsX = 475,
                                  .boundsY = 0,
                                  .boundsWidth = 525,
                                  .boundsHeight = 600,
                                  .slant = 50}));

    PickerLayout straight = layout(3, 0.5f);
    straight.setSurface(1000, 600);
    const PanelLayout middle = straight.panel(1);
    // Without slant, the bounds equal the panel rectangle.
    EXPECT_EQ(middle.boundsX, middle.x);
    EXPECT_EQ(middle.boundsWidth, middle.width);
    // An index past the panels, or a negative surface width, gives a default PanelLayout.
    EXPECT_EQ(straight.panel(3), PanelLayout{});
    straight.setSurface(-5, 600);
    EXPECT_EQ(straight.panel(0), PanelLayout{});
}

TEST(PickerLayout, ImageSizeFollowsTheTargetNotTheAnimation) {
    PickerLayout two = layout(2, 0.8f, 0, 0.25f);
    two.setSurface(1000, 600);
    two.setSelection(1);
    two.advance();
    // imageSize uses the target share (0.8 × 1000 = 800), so an image can be sized once for where
    // the animation ends.
    EXPECT_EQ(two.imageSize(1), (psx::present::PixelSize{800, 600}));
    // After one advance at response 0.25, the current width is 0.2 + 0.25 × 0.6 = 0.35 of the
    // surface, about 350 pixels.
    EXPECT_NE(two.panel(1).width, 800);
}

// The logo's vertical centre is a fifth of the height (120). At 4×, the reference is 200 rows
// tall, so its top is 120 − 100 = 20, and it is centred across: (1000 − 400) / 2 = 300.
TEST(PanelLayout, LogoTakesTheLargestWholeScaleAtWhichTheReferenceFits) {
    const PanelLayout panel{
        .width = 1000, .height = 600, .topRight = 1000, .bottomRight = 1000, .boundsWidth = 1000, .boundsHeight = 600};
    // At 5x the reference's 250 rows would reach above the top.
    EXPECT_EQ(panel.logoRect({100, 50}, {100, 50}), (LogoRect{300, 20, 400, 200}));
    // A smaller logo is placed at the reference's scale.
    EXPECT_EQ(panel.logoRect({50, 50}, {100, 50}), (LogoRect{400, 20, 200, 200}));
}

// No whole scale fits a 2000-wide logo in 1000 columns, so a fractional scale of 0.5 is searched
// for: 1000 × 5 pixels, centred on row 120, which puts its top at 117.5.
TEST(PanelLayout, LogoWiderThanThePanelIsPlacedByBisection) {
    const PanelLayout panel{
        .width = 1000, .height = 600, .topRight = 1000, .bottomRight = 1000, .boundsWidth = 1000, .boundsHeight = 600};
    EXPECT_EQ(panel.logoRect({2000, 10}, {2000, 10}), (LogoRect{0, 118, 1000, 5}));
}

// With a slant, the left panel's right edge leans, so the room for the logo depends on which rows
// it spans.
TEST(PanelLayout, LogoKeepsBetweenSlantedEdges) {
    PickerLayout two = layout(2, 0.5f, 0.05f);
    two.setSurface(1000, 600);
    const LogoRect rect = two.panel(0).logoRect({100, 50}, {100, 50});
    // At 4x the logo spans rows 20 to 220; the right edge leans right, so its
    // top (x 476.7) bounds the room.
    EXPECT_EQ(rect, (LogoRect{39, 20, 400, 200}));
}

TEST(PanelLayout, NoRoomOrNoSizeGivesAnEmptyRectangle) {
    // A share of 1.0 leaves nothing for the unselected panels, so the middle one has zero-width
    // bounds.
    PickerLayout three = layout(3, 1.0f);
    three.setSurface(1000, 600);
    const PanelLayout squeezed = three.panel(1);
    ASSERT_EQ(squeezed.boundsWidth, 0);
    const LogoRect none = squeezed.logoRect({10, 10}, {10, 10});
    EXPECT_EQ(none.width, 0);
    EXPECT_EQ(none.height, 0);

    const PanelLayout panel = three.panel(0);
    // A zero-width logo or a negative reference height gives an empty rectangle at the bounds'
    // origin.
    EXPECT_EQ(panel.logoRect({0, 10}, {10, 10}), (LogoRect{panel.boundsX, panel.boundsY, 0, 0}));
    EXPECT_EQ(panel.logoRect({10, 10}, {10, -1}), (LogoRect{panel.boundsX, panel.boundsY, 0, 0}));
}

}  // namespace
