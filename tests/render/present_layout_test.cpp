/*
 * Checks that planPresent fits a display picture into a target, mostly a 320 by 240 picture at the
 * VRAM origin. A table of cases gives inputs and the expected viewport, disp, fmt and cols vectors
 * and scale, covering letterboxing, panes that crop columns or rows, 24-bit sources, scale 2,
 * column and row windows and an aspect override. Further tests check that the fade passes through
 * unchanged and that a target without area gives a default plan. The last test checks the plan's
 * layout as consecutive 16-byte shader uniform slots.
 */
#include "psx/present/PresentLayout.h"

#include <gtest/gtest.h>

#include <array>
#include <cstddef>
#include <string>
#include <utility>
#include <vector>

namespace {

using psx::present::PresentInputs;
using psx::present::PresentPlan;
using Vec4 = std::array<std::int32_t, 4>;

// A 320x240 display at the VRAM origin, native width.
PresentInputs display320x240(std::int32_t targetWidth, std::int32_t targetHeight) {
    return PresentInputs{.targetWidth = targetWidth,
                         .targetHeight = targetHeight,
                         .sourceWidth = 320,
                         .sourceHeight = 240,
                         .nativeWidth = 320};
}

// The viewport is expected in target pixels, while disp and cols are in the source's own units.
// scale stays 0 unless a case sets it, and that is what the plan reports for cases that leave the
// input's scale unset.
struct LayoutCase {
    std::string name;
    PresentInputs inputs;
    Vec4 viewport;  // x, y, width, height
    Vec4 disp;
    Vec4 fmt;
    Vec4 cols;
    std::int32_t scale = 0;
};

std::vector<LayoutCase> layoutCases() {
    std::vector<LayoutCase> cases;
    // A 4:3 picture 720 high is 960 wide, centred at (1280 − 960) / 2 = 160.
    cases.push_back({"window letterboxes a 4:3 display into 16:9",
                     display320x240(1280, 720),
                     {160, 0, 960, 720},
                     {0, 0, 320, 240},
                     {0, 0, 240, 0},
                     {0, 320, 0, 0}});
    // At 640 wide the picture is 480 high, centred at (720 − 480) / 2 = 120.
    cases.push_back({"a window taller than the picture bars top and bottom",
                     display320x240(640, 720),
                     {0, 120, 640, 480},
                     {0, 0, 320, 240},
                     {0, 0, 240, 0},
                     {0, 320, 0, 0}});
    // A pane keeps all 240 rows and fills its 320 by 400 shape. That leaves 240 × 320 / 400 = 192
    // columns, (320 − 192) / 2 = 64 from each side, so cols run from 64 to 256.
    cases.push_back({"a narrow pane crops 64 columns off each side",
                     [] {
                         auto in = display320x240(320, 400);
                         in.pane = true;
                         return in;
                     }(),
                     {0, 0, 320, 400},
                     {64, 0, 192, 240},
                     {0, 0, 240, 0},
                     {64, 256, 0, 0}});
    // Keeping all 320 columns in a 640 by 240 pane leaves 320 × 240 / 640 = 120 rows, cut 60 from
    // the top.
    cases.push_back({"a wide pane crops rows",
                     [] {
                         auto in = display320x240(640, 240);
                         in.pane = true;
                         return in;
                     }(),
                     {0, 0, 640, 240},
                     {0, 60, 320, 120},
                     {0, 0, 240, 0},
                     {0, 320, 0, 0}});
    // disp x counts bytes: sourceX 16 halfwords is 32 bytes, plus 64 cropped pixels at 3 bytes
    // each, gives 224. cols end at 224 + 192 = 416, and fmt's first entry is 1 for the 24-bit
    // format.
    cases.push_back({"a 24-bit display counts bytes, two per halfword and three per pixel",
                     [] {
                         auto in = display320x240(320, 400);
                         in.sourceX = 16;
                         in.display24Bit = true;
                         in.pane = true;
                         return in;
                     }(),
                     {0, 0, 320, 400},
                     {64 * 3 + 32, 0, 192, 240},
                     {1, 0, 240, 0},
                     {224, 416, 0, 0}});
    // Everything is doubled: disp starts at (8, 4) × 2 and spans 640 by 480, cols end at 16 + 640
    // = 656, and fmt's rows run from 8 to 8 + 480 = 488.
    cases.push_back({"scale 2 doubles picture pixels and ignores the crop and the 24-bit flag",
                     [] {
                         auto in = display320x240(1280, 720);
                         in.sourceX = 8;
                         in.sourceY = 4;
                         in.scale = 2;
                         in.cropWidth = 256;
                         in.display24Bit = true;
                         return in;
                     }(),
                     {160, 0, 960, 720},
                     {16, 8, 640, 480},
                     {0, 8, 488, 0},
                     {16, 656, 0, 0},
                     2});
    // A crop of 320 out of 426 source columns shows columns 0 to 320, and the viewport keeps the
    // 960 by 720 fit of a 4:3 picture.
    cases.push_back({"a native-width crop at scale 1 keeps the aspect of the kept columns",
                     [] {
                         auto in = display320x240(1280, 720);
                         in.sourceWidth = 426;
                         in.cropWidth = 320;
                         return in;
                     }(),
                     {160, 0, 960, 720},
                     {0, 0, 320, 240},
                     {0, 0, 240, 0},
                     {0, 320, 0, 0}});
    // disp takes firstRow as its y and scanoutRows as its height. cols run from columnsOffset 32
    // to 32 + 256 = 288. fmt carries sourceY 16 and 16 + 240.
    cases.push_back({"scanout rows and a column window narrow the picture",
                     [] {
                         auto in = display320x240(1280, 720);
                         in.sourceY = 16;
                         in.scanoutRows = 224;
                         in.firstRow = 8;
                         in.columnsOffset = 32;
                         in.columnsCount = 256;
                         return in;
                     }(),
                     {160, 0, 960, 720},
                     {0, 8, 320, 224},
                     {0, 16, 256, 0},
                     {32, 288, 0, 0}});
    // At 16:9 a 1280-wide picture is 720 high, centred at (1280 − 720) / 2 = 280.
    cases.push_back({"an aspect override replaces 4:3",
                     [] {
                         auto in = display320x240(1280, 1280);
                         in.aspectWidth = 16;
                         in.aspectHeight = 9;
                         return in;
                     }(),
                     {0, 280, 1280, 720},
                     {0, 0, 320, 240},
                     {0, 0, 240, 0},
                     {0, 320, 0, 0}});
    // The 1024 by 512 source shown at 4:3 in a 16384 by 9000 pane keeps 512 × (4 / 3) × 9000 /
    // 16384 = 375 rows, starting at (512 − 375) / 2, rounded down to 68.
    cases.push_back({"a large pane's proportions do not overflow 32 bits",
                     PresentInputs{.targetWidth = 16384,
                                   .targetHeight = 9000,
                                   .sourceWidth = 1024,
                                   .sourceHeight = 512,
                                   .nativeWidth = 1024,
                                   .pane = true},
                     {0, 0, 16384, 9000},
                     {0, 68, 1024, 375},
                     {0, 0, 512, 0},
                     {0, 1024, 0, 0}});
    return cases;
}

// Each case runs under its own trace name, so a failing expectation names the case it came from.
TEST(PresentLayout, FitsTheSourceIntoTheTarget) {
    for (const LayoutCase& c : layoutCases()) {
        SCOPED_TRACE(c.name);
        const PresentPlan plan = psx::present::planPresent(c.inputs);
        ASSERT_TRUE(plan.valid);
        EXPECT_EQ(plan.targetWidth, c.inputs.targetWidth);
        EXPECT_EQ(plan.targetHeight, c.inputs.targetHeight);
        EXPECT_EQ((Vec4{plan.viewportX, plan.viewportY, plan.viewportWidth, plan.viewportHeight}), c.viewport);
        EXPECT_EQ(plan.disp, c.disp);
        EXPECT_EQ(plan.fmt, c.fmt);
        EXPECT_EQ(plan.cols, c.cols);
        EXPECT_EQ(plan.scale, c.scale);
    }
}

TEST(PresentLayout, PassesTheFadeThrough) {
    auto in = display320x240(640, 480);
    in.fade = {2, 10, 20, 30};
    EXPECT_EQ(psx::present::planPresent(in).fade, (Vec4{2, 10, 20, 30}));
}

// Zero width, zero height and a negative width must each yield a plan equal to a
// default-constructed one, not just one marked invalid.
TEST(PresentLayout, ATargetWithoutAreaGivesAnInvalidPlan) {
    for (const auto& [width, height] : {std::pair{0, 720}, std::pair{1280, 0}, std::pair{-4, 720}}) {
        EXPECT_EQ(psx::present::planPresent(display320x240(width, height)), PresentPlan{});
    }
}

// disp, fade, fmt and cols each follow the previous field 16 bytes later, in that order, matching
// consecutive four-component vector slots.
TEST(PresentLayout, ThePlanIsTheShaderUniformBlockInOrder) {
    EXPECT_EQ(offsetof(PresentPlan, fade) - offsetof(PresentPlan, disp), 16u);
    EXPECT_EQ(offsetof(PresentPlan, fmt) - offsetof(PresentPlan, disp), 32u);
    EXPECT_EQ(offsetof(PresentPlan, cols) - offsetof(PresentPlan, disp), 48u);
}

}  // namespace
