// The record rasterizer's image sequencing and canvas bookkeeping, drawn by
// the record shaders on the host GPU at scale 1 (a few at 2) and read back.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "capture/tap_support.h"
#include "kit/gpu/hardware.h"
#include "psx/gpu/device/GpuDevice.h"
#include "psx/present/record/FrameRecord.h"
#include "psx/render/RecordRasterizer.h"
#include "psx/render/RenderDevice.h"

namespace {

using psx::gpu::RecordRect;
using psx::present::FrameRecord;
using psx::present::HorizontalMargins;
using psx::present::RecordWindows;
using psx::present::VramFill;
using psx::render::CanvasWindows;
using psx::render::RecordPicture;
using psx::render::RecordRasterizer;
using psx::render::RecordView;
using psx::render::RenderDevice;

constexpr int kWidth = kit::gpu::kVramWidth;
constexpr int kHeight = kit::gpu::kVramHeight;
constexpr RecordRect kVram{0, 0, kWidth, kHeight};
// A view over all of VRAM with every other field at its default; it is the view Show asks for
// unless a test names another.
const RecordView kWholeVram{.area = kVram};

using Vram = std::vector<std::uint16_t>;

// Every halfword differs from its neighbours and from the other seeds', mask
// bit included.
Vram pattern(std::uint32_t seed) {
    // The halfword is bits 13 and up of (i + seed) times the constant, cut to 16 bits, so a second
    // seed gives a picture the tests can tell apart from the first when checking which VRAM a
    // plane was drawn from.
    Vram vram(static_cast<std::size_t>(kWidth) * kHeight);
    for (std::size_t i = 0; i < vram.size(); ++i) {
        vram[i] = static_cast<std::uint16_t>((i + seed) * 2654435761u >> 13);
    }
    return vram;
}

// Takes the VRAM by value and returns a copy with a fill.width by fill.height rectangle at
// (fill.x, fill.y) set to fill.colour; nothing is clipped, so the fill must lie inside VRAM. The
// expected pictures are built with this, e.g. filled(seeded, kFirstFill) for a record applied over
// seeded.
Vram filled(Vram vram, const VramFill& fill) {
    for (int y = fill.y; y < fill.y + fill.height; ++y) {
        std::fill_n(vram.begin() + y * kWidth + fill.x, fill.width, fill.colour);
    }
    return vram;
}

// Packs the half-open rectangle row by row at native scale, the same layout read() gives for that
// rectangle at scale 1, so the two compare directly.
Vram region(const Vram& vram, const RecordRect& rect) {
    Vram picked;
    for (int y = rect.y0; y < rect.y1; ++y) {
        picked.insert(picked.end(), vram.begin() + y * kWidth + rect.x0, vram.begin() + y * kWidth + rect.x1);
    }
    return picked;
}

// Records are complete unless told otherwise; passing false is how a test breaks the chain with an
// incomplete record.
FrameRecord record(std::uint64_t number, std::vector<VramFill> fills = {}, bool complete = true) {
    FrameRecord made;
    made.reset(number, complete);
    for (const VramFill& fill : fills) {
        made.append(fill);
    }
    return made;
}

// The first two fills share rows 0 to 15 in columns 0 to 31 and 64 to 95; the in-between fill sits
// apart from both. All three lie inside the 320x240 display, so the canvas tests see them.
const VramFill kFirstFill{0, 0, 32, 16, 0x1234};
const VramFill kSecondFill{64, 0, 32, 16, 0x4321};
const VramFill kBetweenFill{128, 32, 48, 8, 0x7C1F};

// How a test's show is asked for, beyond the record and VRAM.
struct Show {
    // When set, the in-between record to draw over the shown one.
    const FrameRecord* between = nullptr;
    bool advanceToo = false;
    // Handed to show as its unsealed flag; set on a reseed it breaks the chain for the next
    // record.
    bool unsealed = false;
    RecordView view = kWholeVram;
    // The scale asked for; a crop view presents at a scale of its own.
    int scale = 1;
};

// One device for the whole binary: bringing one up costs more than a test.
class RecordSequenceTest : public ::testing::Test {
protected:
    // Only the device is shared; each test gets its own rasterizer, so the counts it checks start
    // at zero.
    static void SetUpTestSuite() {
        device = new RenderDevice;
        device->bringUp();
    }
    static void TearDownTestSuite() {
        delete device;
        device = nullptr;
    }

    // One show in a command buffer of its own, waited for.
    bool show(const FrameRecord& shown, const Vram& vram, const Show& how = {}) {
        SDL_GPUCommandBuffer* commands = device->acquire();
        // Submitted and waited on before returning, so any download that follows reads what this
        // show drew. The result is show's own: the in-between test reads it as whether the
        // in-between record was drawn.
        const bool composed = rasterizer->show(commands, shown, how.between, how.advanceToo, how.unsealed, vram,
                                               how.scale, how.view, nullptr);
        EXPECT_TRUE(device->submitAndWait(commands, "record sequence test"));
        return composed;
    }

    Vram read(const RecordPicture& picture) {
        const psx::render::MappedTransfer mapped = rasterizer->download(picture);
        if (!mapped) {
            ADD_FAILURE() << "the download failed";
            return {};
        }
        // width times height native pixels, each scale by scale texels, copied as one packed
        // block; a failed download yields an empty picture, which then fails every comparison.
        Vram halfwords(static_cast<std::size_t>(picture.rect.width()) * picture.rect.height() * picture.scale *
                       picture.scale);
        std::memcpy(halfwords.data(), mapped.data(), halfwords.size() * sizeof(std::uint16_t));
        return halfwords;
    }

    // A main-plane texture, whole.
    Vram read(SDL_GPUTexture* RecordRasterizer::Plane::*texture) {
        // Picks one texture of the main plane (drawn, base, read copy or in-between) through a
        // member pointer and reads it over all of VRAM.
        return read(RecordPicture{.texture = rasterizer->plane(0).*texture, .rect = kVram, .window = kVram});
    }

    static RenderDevice* device;
    // Made when the fixture is, after SetUpTestSuite has set the device; tests that need a fresh
    // chain in a loop replace it.
    std::unique_ptr<RecordRasterizer> rasterizer = std::make_unique<RecordRasterizer>(*device);
};

RenderDevice* RecordSequenceTest::device = nullptr;

using Plane = RecordRasterizer::Plane;

// The first record reseeds from the model's VRAM, the second is drawn on
// top by the shaders and must give what the model drew.
TEST_F(RecordSequenceTest, ARecordAppliedOnTheSeededImageEqualsTheModelsVram) {
    psx::gpu::GpuDevice model;
    capturetest::Gp0Feed feed(model);
    // Sets the draw state before any drawing, so the first record carries it.
    feed({0xE1000000, 0xE2000000, 0xE3000000, 0xE4000000 | 511 << 10 | 1023, 0xE5000000, 0xE6000000});
    feed({0x02001F00, 0x00100020, 0x00300040});              // fill
    feed({0x200000FF, 0x0040000A, 0x00400060, 0x00A0000A});  // flat triangle
    FrameRecord first;
    model.sealRecord(first);
    const Vram afterFirst(model.vram().begin(), model.vram().end());

    feed({0x2800FF00, 0x00800100, 0x00800140, 0x00A00100, 0x00A00140});  // flat quad
    feed({0x60FF8040, 0x00C80010, 0x00100020});                          // sprite
    feed({0x80000000, 0x00100020, 0x01000200, 0x00200040});              // copy of the fill
    FrameRecord second;
    model.sealRecord(second);
    const Vram afterSecond(model.vram().begin(), model.vram().end());
    // Consecutive numbers make the second record continue the chain; a changed VRAM proves it drew
    // something, so a plane left as afterFirst would fail.
    ASSERT_EQ(second.number, first.number + 1);
    ASSERT_NE(afterFirst, afterSecond);

    // The first show reseeds from afterFirst and the second is drawn by the shaders: one resync,
    // one record applied.
    show(first, afterFirst);
    show(second, afterSecond);
    EXPECT_EQ(rasterizer->resyncCount(), 1u);
    EXPECT_EQ(rasterizer->appliedCount(), 1u);
    EXPECT_TRUE(read(&Plane::drawn) == afterSecond) << "A holds the model's VRAM after both records";
    EXPECT_TRUE(read(&Plane::base) == afterFirst) << "D holds the picture before the applied record";

    // The same record again neither redraws nor reseeds: both counts stay at one.
    show(second, afterSecond);
    EXPECT_EQ(rasterizer->appliedCount(), 1u) << "a record shown twice is applied once";
    EXPECT_EQ(rasterizer->resyncCount(), 1u);
    EXPECT_TRUE(read(&Plane::drawn) == afterSecond);
}

// After a reseed from `seeded`, the second record is applied or, when the
// chain broke, reseeded from `later`.
TEST_F(RecordSequenceTest, AnyBreakInTheChainReseedsFromVram) {
    struct Case {
        std::string name;
        bool firstUnsealed;
        std::uint64_t secondNumber;
        bool secondComplete;
        bool applied;
    };
    const Vram seeded = pattern(1);
    const Vram later = pattern(2);
    // Each case reseeds from seeded with record 1, then shows a second record over later. In
    // sequence, the plane is seeded with kFirstFill drawn on top; any break gives later exactly,
    // with the record's fill not drawn.
    for (const Case& c :
         {Case{"in sequence", false, 2, true, true}, Case{"number gap", false, 3, true, false},
          Case{"incomplete", false, 2, false, false}, Case{"unsealed work at the reseed", true, 2, true, false}}) {
        SCOPED_TRACE(c.name);
        // A fresh rasterizer per case, so the counts start at zero.
        rasterizer = std::make_unique<RecordRasterizer>(*device);
        show(record(1, {kSecondFill}), seeded, {.unsealed = c.firstUnsealed});
        show(record(c.secondNumber, {kFirstFill}, c.secondComplete), later);
        EXPECT_EQ(rasterizer->appliedCount(), c.applied ? 1u : 0u);
        EXPECT_EQ(rasterizer->resyncCount(), c.applied ? 1u : 2u);
        EXPECT_TRUE(read(&Plane::drawn) == (c.applied ? filled(seeded, kFirstFill) : later));
    }
}

// Record 2 was applied on the seeded picture: an in-between record numbered
// 2 replaces it (drawn over D), one numbered 3 follows it (drawn over A).
// Whether the view has a canvas or not, A and D stay and the read copies
// equal A again.
TEST_F(RecordSequenceTest, AnInBetweenRecordIsDrawnIntoBOverTheRightBase) {
    struct Case {
        std::uint64_t number;
        bool drawn;
        // drawn is what show reports; overBase says the in-between record lands on D (the picture
        // before record 2) rather than on A.
        bool overBase;
    };
    const RecordRect display{0, 0, 320, 240};
    // With a margin of 32 the display's columns 0 to 320 sit at 32 to 352 on the canvas.
    const RecordRect onCanvas{32, 0, 352, 240};  // the display's columns on its canvas
    const Vram seeded = pattern(3);
    const Vram carried = filled(seeded, kFirstFill);
    for (const RecordView& view : {kWholeVram, RecordView{.area = display, .margin = 32}}) {
        const bool widened = view.margin > 0;
        for (const Case& c :
             {Case{2, true, true}, Case{3, true, false}, Case{1, false, false}, Case{4, false, false}}) {
            SCOPED_TRACE(testing::Message() << "margin " << view.margin << " number " << c.number);
            rasterizer = std::make_unique<RecordRasterizer>(*device);
            const FrameRecord second = record(2, {kFirstFill});
            // Record 1 reseeds and record 2 is applied, so A is carried and D is seeded; the third
            // show repeats record 2 with the in-between record.
            show(record(1), seeded, {.view = view});
            show(second, seeded, {.view = view});
            const FrameRecord between = record(c.number, {kBetweenFill});
            // Numbers 1 and 4 neither replace nor follow record 2, so nothing is drawn into B and
            // show returns false.
            EXPECT_EQ(show(second, seeded, {.between = &between, .view = view}), c.drawn);

            EXPECT_TRUE(read(&Plane::drawn) == carried) << "A stays";
            EXPECT_TRUE(read(&Plane::base) == seeded) << "D stays";
            EXPECT_TRUE(read(&Plane::readCopy) == carried) << "the read copy equals A again";
            EXPECT_EQ(rasterizer->appliedCount(), 1u);
            if (widened) {
                const Plane& canvas = rasterizer->plane(1);
                const auto onCanvasOf = [&](SDL_GPUTexture* texture) {
                    return read({.texture = texture, .rect = onCanvas});
                };
                EXPECT_TRUE(onCanvasOf(canvas.drawn) == region(carried, display)) << "canvas A stays";
                EXPECT_TRUE(onCanvasOf(canvas.base) == region(seeded, display)) << "canvas D stays";
                EXPECT_TRUE(onCanvasOf(canvas.readCopy) == region(carried, display));
                if (c.drawn) {
                    EXPECT_TRUE(onCanvasOf(canvas.between) ==
                                region(filled(c.overBase ? seeded : carried, kBetweenFill), display));
                }
            }
            const Plane& shownPlane = rasterizer->plane(widened ? 1 : 0);
            const RecordPicture& presented = rasterizer->presented();
            if (c.drawn) {
                EXPECT_EQ(presented.texture, shownPlane.between);
                EXPECT_TRUE(read(&Plane::between) == filled(c.overBase ? seeded : carried, kBetweenFill));
            } else {
                EXPECT_EQ(presented.texture, shownPlane.drawn) << "the sealed record is shown instead";
            }
        }
    }
}

// With the odd lines undrawn, each odd VRAM line shows the even line above
// it, all its texel rows; a picture starting on an odd line keeps its first
// row.
TEST_F(RecordSequenceTest, UndrawnRowsAreFilledFromTheirFieldPartner) {
    const Vram vram = pattern(4);
    std::uint64_t number = 10;
    for (const int scale : {1, 2}) {
        for (const int top : {0, 1}) {
            SCOPED_TRACE(testing::Message() << "scale " << scale << " top " << top);
            const RecordView view{.area = {8, top, 72, top + 9}};
            // The fill lies at (512, 256), outside the viewed area, so the expected picture comes
            // straight from vram. The numbers keep rising from 11, each following the last.
            show(record(++number, {VramFill{512, 256, 16, 2, 0, 1}}), vram, {.view = view, .scale = scale});
            const RecordPicture& presented = rasterizer->presented();
            // The filled rows make a picture of their own, apart from the shown one, over a 64 by
            // 9 window from the view's first line.
            EXPECT_NE(presented.texture, rasterizer->shown().texture);
            EXPECT_EQ(presented.rect, (RecordRect{0, 0, 64, 9}));
            EXPECT_EQ(presented.window, (RecordRect{0, top, 64, top + 9}));
            const Vram picture = read(presented);
            const int width = 64 * scale;
            for (int y = 0; y < 9 * scale; ++y) {
                const int row = y / scale;
                const int line = top + row;
                const int source = line % 2 == 1 && row > 0 ? line - 1 : line;
                for (int x = 0; x < width; ++x) {
                    ASSERT_EQ(picture[y * width + x], vram[source * kWidth + 8 + x / scale])
                        << "texel row " << y << " column " << x;
                }
            }
        }
    }
}

// A load hands over records 5 and 6 and one canvas's windows; the next
// show redraws VRAM and, when every kept record is complete, the records on
// top, and continues with record 7.
TEST_F(RecordSequenceTest, ALoadRedrawsVramAndTheKeptRecordsWhenAllAreComplete) {
    const RecordWindows windows{.margins = {16, 16}, .beyond = {8, 8}};
    // The canvas windows handed over by the load, which canvasWindows must report even before any
    // redraw.
    const CanvasWindows kept{.area = {0, 0, 320, 240}, .first = {16, 16}, .leftMargin = 8, .rightMargin = 8};
    const RecordView view{.area = {0, 0, 320, 240}, .margin = 32};
    const Vram vram = pattern(5);
    for (const bool sixthComplete : {true, false}) {
        SCOPED_TRACE(sixthComplete);
        // A fresh rasterizer per case, so restore is the first thing it sees.
        rasterizer = std::make_unique<RecordRasterizer>(*device);
        std::vector<FrameRecord> records{record(5, {kFirstFill}), record(6, {kSecondFill}, sixthComplete)};
        for (FrameRecord& each : records) {
            each.windows = windows;
        }
        rasterizer->restore({kept}, std::move(records));
        EXPECT_EQ(rasterizer->canvasWindows(), std::vector<CanvasWindows>{kept})
            << "a save before the redraw keeps them";
        FrameRecord seventh = record(7);
        seventh.windows = windows;
        show(seventh, vram, {.view = view});

        EXPECT_EQ(rasterizer->canvasWindows(), std::vector<CanvasWindows>{kept});
        const Plane& canvas = rasterizer->plane(1);
        const RecordRect canvasArea{32, 0, 352, 240};
        EXPECT_TRUE(read({.texture = canvas.drawn, .rect = canvasArea}) ==
                    read({.texture = rasterizer->plane(0).drawn, .rect = view.area}))
            << "the canvas shows what the main plane shows";
        EXPECT_TRUE(read({.texture = canvas.readCopy, .rect = canvasArea}) ==
                    read({.texture = canvas.drawn, .rect = canvasArea}));
        // The display's 32 to 352 on the canvas, widened by the kept margins of 16 for the rect
        // (16 to 368) and by the left and right margins of 8 for the window (24 to 360).
        EXPECT_EQ(rasterizer->presented().rect, (RecordRect{16, 0, 368, 240}));
        EXPECT_EQ(rasterizer->presented().window, (RecordRect{24, 0, 360, 240}));
        // With both kept records complete, VRAM is uploaded and both fills drawn on top, one
        // resync and one record applied; an incomplete record 6 leaves the upload alone and record
        // 7 reseeds.
        if (sixthComplete) {
            EXPECT_TRUE(read(&Plane::drawn) == filled(filled(vram, kFirstFill), kSecondFill));
            EXPECT_EQ(rasterizer->resyncCount(), 1u);
            EXPECT_EQ(rasterizer->appliedCount(), 1u);
        } else {
            EXPECT_TRUE(read(&Plane::drawn) == vram) << "the VRAM upload alone";
            EXPECT_EQ(rasterizer->resyncCount(), 2u) << "record 7 reseeds";
            EXPECT_EQ(rasterizer->appliedCount(), 0u);
        }
    }
}

// A 3/4 crop of a 320x240 display: a band of 180 lines from line 30, drawn
// at scale 4. Made while the chain continues, the canvas is seeded from the
// main plane; at a reseed it is drawn from VRAM with the main plane.
TEST_F(RecordSequenceTest, ACropCanvasShowsTheBandOfTheMainPlaneAndFollowsAReseed) {
    const RecordView crop{.area = {0, 0, 320, 240}, .cropNumerator = 3, .cropDenominator = 4};
    const auto expectBand = [&](const Vram& vram) {
        const RecordPicture& presented = rasterizer->presented();
        ASSERT_EQ(presented.scale, 4);
        ASSERT_EQ(presented.rect, (RecordRect{0, 0, 320, 180}));
        const Vram picture = read(presented);
        for (int y = 0; y < 180; ++y) {
            for (int x = 0; x < 320; ++x) {
                ASSERT_EQ(picture[(y * 320 * 4 + x) * 4], vram[(30 + y) * kWidth + x]) << x << "," << y;
            }
        }
    };
    const Vram first = pattern(7);
    const Vram second = pattern(8);
    // Record 1 reseeds without a crop; record 2 continues the chain, so the crop canvas is seeded
    // from the main plane and there is still one resync.
    show(record(1), first);
    show(record(2), first, {.view = crop});
    EXPECT_EQ(rasterizer->resyncCount(), 1u);
    EXPECT_TRUE(rasterizer->canvasWindows().empty()) << "crop canvases are not kept in save states";
    expectBand(first);
    // Record 5 after 2 is a number gap, so it reseeds from second and the crop canvas is drawn
    // with the main plane.
    show(record(5), second, {.view = crop});
    EXPECT_EQ(rasterizer->resyncCount(), 2u);
    expectBand(second);
    show(record(6), second);
    EXPECT_EQ(rasterizer->canvasCount(), 0u) << "an uncropped view drops the crop canvas";
}

// A canvas takes the margins in use from the windows it is made under and
// from each record that draws on it; its content reaches as far as either
// those or the margins asked about.
TEST_F(RecordSequenceTest, ACanvasFollowsTheWindowsOfTheRecordsDrawnOnIt) {
    const RecordRect area{0, 0, 320, 240};
    const RecordView view{.area = area, .margin = 32};
    const Vram vram = pattern(9);
    const auto windowed = [](FrameRecord made, HorizontalMargins first, HorizontalMargins beyond) {
        made.windows = {.margins = first, .beyond = beyond};
        return made;
    };
    // The beyond margins 8 and 40 become 8 and 32 in the kept windows: the right one is held to
    // the view's margin of 32.
    show(windowed(record(1), {16, 16}, {8, 40}), vram, {.view = view});
    EXPECT_EQ(rasterizer->canvasWindows(), (std::vector<CanvasWindows>{{area, {16, 16}, 8, 32}}));
    struct Case {
        HorizontalMargins margins;
        RecordRect copied;
    };
    // The canvas runs 0 to 384 with the display at 32 to 352. The left edge goes out by the larger
    // of 8 and the margin asked: 0 or −5 give 24, 16 gives 16, 40 stops at 0. On the right the
    // kept 32 already reaches 384, so any asked margin gives 384.
    for (const Case& c : {Case{{0, 0}, {24, 0, 384, 240}}, Case{{16, 4}, {16, 0, 384, 240}},
                          Case{{-5, 99}, {24, 0, 384, 240}}, Case{{40, 0}, {0, 0, 384, 240}}}) {
        EXPECT_EQ(rasterizer->copiedRect(1, c.margins), c.copied) << c.margins.left << "," << c.margins.right;
    }
    // The main plane's copied rect is the whole of VRAM whatever margins are asked.
    EXPECT_EQ(rasterizer->copiedRect(0, {16, 16}), kVram);

    show(windowed(record(2, {kFirstFill}), {4, 4}, {2, 3}), vram, {.view = view});
    EXPECT_EQ(rasterizer->canvasWindows(), (std::vector<CanvasWindows>{{area, {4, 4}, 2, 3}}))
        << "a record drawn on the canvas hands it its windows";
    show(windowed(record(3, {VramFill{512, 256, 16, 16, 0x0001}}), {1, 1}, {1, 1}), vram, {.view = view});
    EXPECT_EQ(rasterizer->canvasWindows(), (std::vector<CanvasWindows>{{area, {4, 4}, 2, 3}}))
        << "one that misses it does not";
    // From record 2's windows: the rect is 32 − 4 to 352 + 4, the window 32 − 2 to 352 + 3.
    EXPECT_EQ(rasterizer->presented().rect, (RecordRect{28, 0, 356, 240}));
    EXPECT_EQ(rasterizer->presented().window, (RecordRect{30, 0, 355, 240}));
}

TEST_F(RecordSequenceTest, AThirdCanvasEvictsTheOneUsedLongestAgo) {
    const RecordRect left{0, 0, 320, 240};
    const RecordRect lower{0, 256, 320, 496};
    const RecordRect right{320, 0, 640, 240};
    const Vram vram = pattern(6);
    // Showing left again makes lower the one used longest ago, so the right canvas evicts it and
    // left and right remain, in that order.
    for (const RecordRect& area : {left, lower, left, right}) {
        show(record(1), vram, {.view = {.area = area, .margin = 32}});
    }
    const std::vector<CanvasWindows> windows = rasterizer->canvasWindows();
    ASSERT_EQ(windows.size(), 2u);
    EXPECT_EQ(windows[0].area, left);
    EXPECT_EQ(windows[1].area, right);

    // The same area with a new margin of 16 leaves only its own canvas.
    show(record(1), vram, {.view = {.area = left, .margin = 16}});
    EXPECT_EQ(rasterizer->canvasWindows().size(), 1u) << "a new margin leaves no canvas of the old one";
}

}  // namespace
