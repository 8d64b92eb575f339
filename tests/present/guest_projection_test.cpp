/*
 * Tests the guest widescreen projection from its plan through to presentation. guestProjectionPlan
 * widens the native and projection widths for an aspect selector or a sink, or in crop mode stores
 * a crop band and widens nothing. latchRecordDisplay and latchGuestProjection latch that plan onto
 * a Game whose GPU shows 320x240. The tests latch first and only then query frameWindows,
 * widePresentation, announceOnChange or classifyCropLayers. WideRuntime stands in for the title:
 * it switches whether a projection is declared and whether a crop classifier is offered, and its
 * LimitedProjection caps how far the picture may reach into each margin.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "psx/present/projection/GuestProjection.h"
#include "psx/present/projection/GuestWidescreenProjection.h"
#include "psx/present/projection/PresentationAspect.h"
#include "psx/present/projection/picture_announce.h"
#include "support/log_capture.h"
#include "support/null_runtime.h"

namespace {

using psx::present::CropBand;
using psx::present::GuestProjectionInputs;
using psx::present::GuestProjectionPlan;
using psx::present::PixelSize;
using psx::present::RenderPath;
using testsupport::captureLines;

// Every setup write to the display port goes through this write source.
constexpr auto kMapped = psx::cpu::ExecutableWriteSource::mapped_store;

// Builds a plain 320x240 picture, drawn 320 wide, with room up to the wide-width limit. Callers
// switch on the device path, crop mode or a larger native size by editing the copy this returns.
GuestProjectionInputs nativeInputs(std::uint8_t aspect, PixelSize sink = {1920, 1080}) {
    return {.aspect = aspect,
            .native = {320, 240},
            .projection = {320, 240},
            .draw = 320,
            .sink = sink,
            .maxWidth = psx::present::kMaxWideWidth};
}

// For a widened case, each margin is half the extra width. For 16:9, (428 - 320) / 2 = 54, and the
// draw margin takes all 108 extra pixels. A kept width gives margins of 0 and an empty crop band.
TEST(GuestProjection, WidensTheNativeAndProjectionWidthsForTheAspect) {
    struct Case {
        const char* name;
        GuestProjectionInputs in;
        std::int32_t wide;
    };
    GuestProjectionInputs device = nativeInputs(1);
    device.devicePath = true;
    // An 800-wide native asks for more than kMaxWideWidth, so the expected width is clamped to
    // 1024.
    GuestProjectionInputs large = nativeInputs(2);
    large.native = large.projection = {800, 240};
    // The expected widths sit at or just above 320 times the ratio of the target aspect to 4:3.
    // For 16:9, 320 × 4/3 ≈ 426.7 is expected as 428. The 2560x1080 sink gives about 568.9,
    // expected as 570.
    const Case cases[] = {
        {"4:3 keeps the width", nativeInputs(0), 320},
        {"16:9", nativeInputs(1), 428},
        {"21:9", nativeInputs(2), 560},
        {"sink 2560x1080", nativeInputs(3, {2560, 1080}), 570},
        {"sink 1600x900", nativeInputs(3, {1600, 900}), 428},
        {"sink 3440x1440", nativeInputs(3, {3440, 1440}), 574},
        {"a 4:3 sink keeps the width", nativeInputs(3, {1024, 768}), 320},
        {"no sink keeps the width", nativeInputs(3, {0, 0}), 320},
        {"the device path keeps the width", device, 320},
        {"wider than the limit takes the limit", large, 1024},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const GuestProjectionPlan plan = psx::present::guestProjectionPlan(c.in);
        EXPECT_EQ(plan.wideNative, (PixelSize{c.wide, 240}));
        EXPECT_EQ(plan.wideProjection, plan.wideNative);
        EXPECT_EQ(plan.nativeMargin, (c.wide - c.in.native.width) / 2);
        EXPECT_EQ(plan.drawMargin, c.wide - c.in.draw);
        EXPECT_EQ(plan.projectionHalf, c.in.projection.width / 2);
        EXPECT_EQ(plan.projectionRight, c.wide - 1);
        EXPECT_EQ(plan.drawRight, c.in.draw - 1);
        EXPECT_EQ(plan.band, CropBand{});
    }
    // The device path also resets the plan's aspect to 0, besides keeping the width.
    EXPECT_EQ(psx::present::guestProjectionPlan(device).aspect, 0);
}

TEST(GuestProjection, CropModeStoresTheBandAndWidensNothing) {
    GuestProjectionInputs crop = nativeInputs(1);
    crop.widescreen = true;
    const GuestProjectionPlan plan = psx::present::guestProjectionPlan(crop);
    // In crop mode at 16:9, the band 3/4 is (4/3) / (16/9): the share of the wide picture that a
    // 4:3 picture covers.
    EXPECT_EQ(plan.band, (CropBand{3, 4}));
    EXPECT_EQ(plan.wideNative, plan.native);
    EXPECT_EQ(plan.nativeMargin, 0);

    // With aspect 3, the sink picks the aspect. A 4:3 sink leaves nothing to crop, even with
    // widescreen on.
    GuestProjectionInputs squareSink = nativeInputs(3, {1024, 768});
    squareSink.widescreen = true;
    const GuestProjectionPlan square = psx::present::guestProjectionPlan(squareSink);
    EXPECT_EQ(square.band, CropBand{}) << "a 4:3 sink gives no band, so nothing is cropped";
    EXPECT_EQ(square.wideNative.width, 320);
}

TEST(GuestProjection, CropBandsAreTheNearestSmallFractionInsideTheUnitInterval) {
    // 0.5625 maps to 4/7 rather than to itself, so only a limited set of fractions is available.
    // Shares just under 1/16, at 15/16, at 0, at 1 or below 0 all give an empty band.
    const std::pair<double, CropBand> cases[] = {
        {0.75, {3, 4}},  {0.5625, {4, 7}}, {0.5, {1, 2}}, {1.0 / 16 - 1e-9, {}},
        {15.0 / 16, {}}, {0.0, {}},        {1.0, {}},     {-0.5, {}},
    };
    for (const auto& [share, band] : cases) {
        EXPECT_EQ(psx::present::cropBandForShare(share), band) << share;
    }
}

// Aspect selectors 0 to 3 are the ones used above. Selector 4 aborts with a logged error.
TEST(GuestProjectionDeathTest, AnAspectSelectorPastTheLastAborts) {
    EXPECT_DEATH(psx::present::presentationAspectFor(4), "\\[wide:error\\] invalid aspect selector 4");
}

// A title whose picture may reach only so far into the widened margins.
struct LimitedProjection : psx::present::GuestWidescreenProjection {
    // Hands the presenter this projection's per-side limits, so frameWindows clamps each margin to
    // them.
    psx::present::RecordWindows pictureBeyondBuffer(Core&) const override { return limits; }
    psx::present::RecordWindows limits = psx::present::kUnlimitedPicture;
};

// Packets at odd addresses are the UI layer; remembers the band numerator it was asked with.
struct OddPacketsAreUi : psx::game::UiLayerClassifier {
    // isUiLayer is const, so numerator is mutable so that the call can record the crop numerator
    // it received.
    bool isUiLayer(std::uint32_t packetAddress, std::uint32_t cropNumerator) const override {
        numerator = cropNumerator;
        return (packetAddress & 1) != 0;
    }
    mutable std::uint32_t numerator = 0;
};

// A title that declares a widescreen projection, with or without a crop classifier.
struct WideRuntime : testsupport::NullRuntime {
    // Clearing declaresProjection makes this title offer no projection. That is one of the reasons
    // the warning test expects.
    const psx::present::GuestWidescreenProjection* guestWidescreenProjection() const override {
        return declaresProjection ? &projection : nullptr;
    }
    // The classifier is offered only when crops is set. classifyCropLayers needs it before any
    // packet can be judged UI.
    const psx::game::UiLayerClassifier* cropUiLayers(Core&) const override { return crops ? &classifier : nullptr; }

    LimitedProjection projection;
    OddPacketsAreUi classifier;
    bool declaresProjection = true;
    bool crops = false;
};

// A machine showing a 320x240 display.
std::unique_ptr<Game> makeDisplayGame(WideRuntime& runtime) {
    auto game = std::make_unique<Game>(runtime);
    game->core.mem_w32(0x1F801814, 0x08000001, kMapped);                       // 320 wide, NTSC
    game->core.mem_w32(0x1F801814, 0x07000000 | (256u << 10) | 16u, kMapped);  // lines 16-256
    return game;
}

// Repeating the same picture is silent. Changing the aspect and relatching makes a new picture
// (560 wide instead of 428), which is announced exactly once.
TEST(PictureAnnounce, AnnouncesEachChangeOfThePictureOnce) {
    WideRuntime runtime;
    auto game = makeDisplayGame(runtime);
    game->mods.aspect = 1;
    psx::present::latchRecordDisplay(game->core, {320, 240}, {1920, 1080});
    ASSERT_TRUE(psx::present::widePresentation(game->core));
    const std::vector<std::string> lines = captureLines("", [&] {
        for (int frame = 0; frame < 3; ++frame) {
            psx::picture::announceOnChange(game->core, 320);
        }
        game->mods.aspect = 2;
        psx::present::latchRecordDisplay(game->core, {320, 240}, {1920, 1080});
        psx::picture::announceOnChange(game->core, 320);
        psx::picture::announceOnChange(game->core, 320);
    });
    EXPECT_EQ(lines, (std::vector<std::string>{"[wide] native picture: aspect=1 native_width=320 render_width=428",
                                               "[wide] native picture: aspect=2 native_width=320 render_width=560"}));
}

// A warning appears only when an aspect was asked for and the render width stayed at the native
// width. Each case expects one warning line that carries its own reason. Cases that widen, or that
// ask for nothing, expect none.
TEST(PictureAnnounce, WarnsWhenARequestedWidePictureDidNotHappen) {
    struct Case {
        const char* name;
        std::int32_t aspect;
        RenderPath path;
        bool declaresProjection;
        PixelSize sink;
        std::string reason;  // empty: no warning
    };
    const Case cases[] = {
        {"device path",
         1,
         RenderPath::device,
         true,
         {1920, 1080},
         "RenderPath::Device presents the GPU device's own 4:3 picture"},
        {"automatic aspect on a 4:3 sink",
         3,
         RenderPath::record,
         true,
         {1024, 768},
         "aspect=3 is ASPECT_AUTO, which resolves to the SINK's aspect, and this run has no wide sink to resolve to"},
        {"no projection",
         1,
         RenderPath::record,
         false,
         {1920, 1080},
         "this title declares no guest widescreen projection"},
        {"wide", 1, RenderPath::record, true, {1920, 1080}, ""},
        {"not asked", 0, RenderPath::record, true, {1920, 1080}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WideRuntime runtime;
        runtime.declaresProjection = c.declaresProjection;
        auto game = makeDisplayGame(runtime);
        game->mods.aspect = c.aspect;
        game->core.renderSubstrate.renderPath = c.path;
        psx::present::latchRecordDisplay(game->core, {320, 240}, c.sink);
        const std::vector<std::string> lines =
            captureLines("", [&] { psx::picture::announceOnChange(game->core, 320); });
        // Only lines with the warning prefix are checked, so the ordinary announcement line does
        // not count.
        const std::vector<std::string> warnings = testsupport::linesStartingWith(lines, "[wide:warn] ");
        if (c.reason.empty()) {
            EXPECT_TRUE(warnings.empty());
            continue;
        }
        ASSERT_EQ(warnings.size(), 1u);
        EXPECT_EQ(warnings[0],
                  "[wide:warn] a wide picture was REQUESTED and did not happen: render_width=320 is not "
                  "greater than native_width=320 because " +
                      c.reason + "; any widescreen claim from this run is void");
    }
}

// With equal native and render widths, the outcome is crop when the first flag is set and
// widthUnchanged when it is clear. Crop carries an empty reason, so crop mode raises no
// failed-widening warning.
TEST(PictureAnnounce, CropModeIsNoFailedWidening) {
    EXPECT_EQ(psx::picture::classifyWide(psx::present::PresentationAspect::wide16x9, true, true, true, 320, 320),
              psx::picture::WideOutcome::crop);
    EXPECT_EQ(psx::picture::wideOutcomeReason(psx::picture::WideOutcome::crop), "");
    EXPECT_EQ(psx::picture::classifyWide(psx::present::PresentationAspect::wide16x9, false, true, true, 320, 320),
              psx::picture::WideOutcome::widthUnchanged);
}

// Native geometry comes from the display registers (320x240). Projection geometry comes from the
// argument (512 wide, drawn 320). At 16:9 the 512 projection widens to 684, the same way 320
// widens to 428.
TEST(GuestProjectionLatch, LatchesTheGuestGeometryAgainstTheDisplayAndRefusesAnEmptyOne) {
    WideRuntime runtime;
    auto game = makeDisplayGame(runtime);
    game->mods.aspect = 1;
    const GuestProjectionPlan plan = psx::present::latchGuestProjection(game->core, {512, 240, 320}, {1920, 1080});
    EXPECT_EQ(plan.native, (PixelSize{320, 240}));
    EXPECT_EQ(plan.wideNative.width, 428);
    EXPECT_EQ(plan.projection.width, 512);
    EXPECT_EQ(plan.wideProjection.width, 684);
    // The plan is also stored on the Game, and the frame-window and announce calls here rely on
    // that stored copy.
    EXPECT_EQ(game->guestPresentation.plan.wideProjection.width, 684);
    // A zero projection height aborts, and the message names the rejected 512x0 geometry.
    EXPECT_DEATH(psx::present::latchGuestProjection(game->core, {512, 0, 320}, {1920, 1080}),
                 "guest projection latch requires a bound Core/Game and positive projection/draw geometry "
                 "\\(512x0, draw=320\\)");
}

// At 16:9 each side has a 54-pixel margin, 108 in all. A limit of 10 on one side leaves 98 for the
// other. A limit of -1 gives that side 0. In the first window both limits fall short, 10 + 20 of
// 108, and the expected 49 and 59 each add half of the 78-pixel gap.
TEST(FrameWindows, SplitTheExtraWidthWithinTheTitlesLimits) {
    constexpr std::int32_t kNone = psx::present::kNoPictureLimit;
    struct Case {
        const char* name;
        psx::present::RecordWindows limits;
        psx::present::RecordWindows windows;
    };
    const Case cases[] = {
        {"no limits", psx::present::kUnlimitedPicture, {{54, 54}, {54, 54}}},
        {"10 pixels on the left", {{10, kNone}, {kNone, kNone}}, {{10, 98}, {10, 98}}},
        {"none on the left", {{-1, kNone}, {kNone, kNone}}, {{0, 108}, {0, 108}}},
        {"both short: the gap is shared", {{10, 20}, {-1, 5}}, {{49, 59}, {0, 5}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WideRuntime runtime;
        runtime.projection.limits = c.limits;
        auto game = makeDisplayGame(runtime);
        game->mods.aspect = 1;
        psx::present::latchRecordDisplay(game->core, {320, 240}, {1920, 1080});
        ASSERT_EQ(game->guestPresentation.plan.nativeMargin, 54);
        EXPECT_EQ(psx::present::frameWindows(game->core), c.windows);
    }
}

// In crop mode the plan widens nothing, so there are no margins to fill and the presentation is
// not wide.
TEST(FrameWindows, CropModeKeepsTheNativeWidthAndHasNoWindows) {
    WideRuntime runtime;
    runtime.crops = true;
    auto game = makeDisplayGame(runtime);
    game->mods.aspect = 1;
    game->mods.widescreen = 1;
    const GuestProjectionPlan plan = psx::present::latchRecordDisplay(game->core, {320, 240}, {1920, 1080});
    EXPECT_EQ(plan.band, (CropBand{3, 4}));
    EXPECT_EQ(plan.wideNative, plan.native);
    EXPECT_EQ(psx::present::frameWindows(game->core), psx::present::RecordWindows{});
    EXPECT_FALSE(psx::present::widePresentation(game->core));
}

// Builds a primitive with a preset UI flag, so the test can tell whether classifyCropLayers
// overwrote it.
psx::present::RecordEntry primitiveAt(std::uint32_t packetAddress, bool uiLayer) {
    psx::present::DrawPrimitive primitive;
    primitive.packetAddress = packetAddress;
    primitive.uiLayer = uiLayer;
    return primitive;
}

bool uiLayerOf(const psx::present::RecordEntry& entry) { return std::get<psx::present::DrawPrimitive>(entry).uiLayer; }

// Under a crop band, each packet primitive's flag is replaced by the classifier's verdict. Odd
// 0x80010001 becomes UI and even 0x80010002 stops being UI. Without a band, the preset flags stay
// as they were.
TEST(CropLayers, PrimitivesTakeTheClassifiersVerdictOnlyUnderACropBand) {
    for (const bool cropping : {true, false}) {
        SCOPED_TRACE(cropping ? "crop band latched" : "no crop band");
        WideRuntime runtime;
        runtime.crops = true;
        auto game = makeDisplayGame(runtime);
        game->mods.aspect = 2;
        game->mods.widescreen = cropping ? 1 : 0;
        psx::present::latchRecordDisplay(game->core, {320, 240}, {1920, 1080});
        std::vector<psx::present::RecordEntry> entries = {primitiveAt(0x8001'0001, false),
                                                          primitiveAt(0x8001'0002, true), primitiveAt(0, true),
                                                          psx::present::VramFill{.width = 16}};
        psx::present::classifyCropLayers(game->core, entries);
        if (cropping) {
            EXPECT_TRUE(uiLayerOf(entries[0]));
            EXPECT_FALSE(uiLayerOf(entries[1]));
            // Packet address 0 counts as outside any packet, so its preset true flag is cleared
            // under a band.
            EXPECT_FALSE(uiLayerOf(entries[2])) << "a primitive outside any packet is never UI";
            EXPECT_EQ(runtime.classifier.numerator, 4u) << "the 21:9 band is 4/7";
        } else {
            EXPECT_FALSE(uiLayerOf(entries[0]));
            EXPECT_TRUE(uiLayerOf(entries[1]));
            EXPECT_TRUE(uiLayerOf(entries[2]));
        }
        // A VRAM fill is not a primitive, and its fields pass through unchanged either way.
        EXPECT_EQ(std::get<psx::present::VramFill>(entries[3]).width, 16);
    }
}

}  // namespace
