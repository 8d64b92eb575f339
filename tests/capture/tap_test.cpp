#include "psx/gpu/capture/Gp0RecordTap.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "kit/gpu/gpu.h"
#include "psx/gpu/device/GpuDevice.h"
#include "psx/gpu/ordering/HostPackets.h"
#include "tap_support.h"

namespace {

using capturetest::describeEntries;
using capturetest::Gp0Feed;
using psx::gpu::GpuDevice;
using psx::present::FrameRecord;

// A 4-bit page at 640,256 and a CLUT at 0,480, which nothing in the
// streams below draws over.
constexpr std::uint32_t kPage = 0x001A;
constexpr std::uint32_t kClut = 480 << 6;

std::uint32_t xy(int x, int y) { return static_cast<std::uint32_t>(y) << 16 | static_cast<std::uint32_t>(x); }

void drawSetup(Gp0Feed& feed) {
    feed({0xE1000000 | kPage, 0xE2000000, 0xE3000000, 0xE4000000 | 239 << 10 | 319, 0xE5000000 | 4 << 11 | 8,
          0xE6000000});
}

TEST(RecordTap, AStreamOfEveryCommandKindGivesTheGoldenEntries) {
    GpuDevice device;
    Gp0Feed feed(device);
    drawSetup(feed);
    feed({0x200000FF, 0x000A000A, 0x000A0032, 0x0032000A});                          // flat triangle
    feed({0x300000FF, 0x000A003C, 0x0000FF00, 0x000A0064, 0x00FF0000, 0x0032003C});  // Gouraud triangle
    feed({0x24808080, 0x003C000A, kClut << 16 | 0x0000, 0x003C0032, kPage << 16 | 0x0010, 0x0064000A,
          0x1000});                                                      // textured
    feed({0x28102030, 0x0064000A, 0x00640032, 0x0078000A, 0x00780032});  // flat quad
    feed({0x38000010, 0x0064003C, 0x00000020, 0x00640064, 0x00000030, 0x0078003C, 0x00000040,
          0x00780064});  // Gouraud quad
    feed({0x2D808080, 0x0082000A, kClut << 16 | 0x0000, 0x00820032, kPage << 16 | 0x000F, 0x0096000A, 0x0F00,
          0x00960032, 0x0F0F});                  // raw textured quad
    feed({0x60112233, 0x00A0000A, 0x00050003});  // variable sprite
    feed({0x68112233, 0x00A00014});              // 1x1
    feed({0x70112233, 0x00A0001E});              // 8x8: its size bits include the one polygons read as Gouraud
    feed({0x7C808080, 0x00A00028, kClut << 16 | 0x0204});                // textured 16x16
    feed({0x40FFFFFF, 0x00C8000A, 0x00D20064});                          // line
    feed({0x48FFFFFF, 0x00DC000A, 0x00DC0014, 0x00E60014, 0x55555555});  // poly-line
    feed({0x02001F00, 0x00100013, 0x00080011});                          // fill
    feed({0x80000000, 0x00000000, 0x01000100, 0x00020002});              // copy
    feed({0xA0000000, 0x00640064, 0x00010003, 0x22221111, 0x00003333});  // 3x1 upload
    feed({0xC0000000, 0x00640064, 0x00010003});
    EXPECT_EQ(device.read(), 0x22221111u);
    EXPECT_EQ(device.read(), 0x00003333u);

    const FrameRecord& record = device.tap().record();
    EXPECT_TRUE(record.complete);
    EXPECT_EQ(
        describeEntries(record),
        (std::vector<std::string>{
            "polygon F (18,14 #FF0000) (58,14 #FF0000) (18,54 #FF0000) op 20 at 80010018 owner 7",
            "polygon G (68,14 #FF0000) (108,14 #00FF00) (68,54 #0000FF) op 30 at 80010028 owner 7",
            "polygon FTM (18,64 #808080 uv 0,0) (58,64 #808080 uv 16,0) (18,104 #808080 uv 0,16) clut 0 attr 0x7800 "
            "page 640,256 depth 0 op 24 at 80010040 owner 7",
            "polygon F (18,104 #302010) (58,104 #302010) (18,124 #302010) (58,124 #302010) op 28 at 8001005C owner 7",
            "polygon G (68,104 #100000) (108,104 #200000) (68,124 #300000) (108,124 #400000) op 38 at 80010070 owner 7",
            "polygon FT (18,134 #808080 uv 0,0) (58,134 #808080 uv 15,0) (18,154 #808080 uv 0,15) (58,154 #808080 uv "
            "15,15) clut 0 attr 0x7800 page 640,256 depth 0 op 2D at 80010090 owner 7",
            "sprite F 3x5 (18,164 #332211) op 60 at 800100B4 owner 7",
            "sprite F 1x1 (28,164 #332211) op 68 at 800100C0 owner 7",
            "sprite G 8x8 (38,164 #332211) op 70 at 800100C8 owner 7",
            "sprite GTM 16x16 (48,164 #808080 uv 4,2) clut 0 attr 0x7800 page 640,256 depth 0 op 7C at 800100D0 owner "
            "7",
            "line F (18,204 #FFFFFF) (108,214 #FFFFFF) op 40 at 800100DC owner 7",
            "line F (18,224 #FFFFFF) (28,224 #FFFFFF) op 48 at 800100E8 owner 7",
            "line F (28,224 #FFFFFF) (28,234 #FFFFFF) op 48 at 800100E8 owner 7",
            "fill 16,16 32x8 colour 0x0060",
            "copy 0,0 to 256,256 2x2",
            "upload 100,100 3x1 offset 0 from 80010118",
        }));
    EXPECT_EQ(record.cluts.size(), 16u) << "one CLUT serves every textured primitive";
    EXPECT_EQ(record.uploads, (std::vector<std::uint16_t>{0x1111, 0x2222, 0x3333}));
}

TEST(RecordTap, ANopJustAfterPowerOnPassesTheCheck) {
    GpuDevice device;
    device.gp0(0x00000000, {});
    EXPECT_TRUE(device.tap().synced());
    EXPECT_TRUE(device.tap().record().complete);
    EXPECT_TRUE(device.tap().record().entries.empty());
}

// The tap compares its register model with the device's only when either
// may have moved; a register the kit took behind the tap's back must still
// drop the record at the very next word, whatever that word is.
TEST(RecordTap, ARegisterTheTapDidNotSeeIsCaughtAtTheNextWord) {
    struct Case {
        const char* name;
        std::vector<std::uint32_t> words;  // the first one is caught
    };
    for (const Case& c : {Case{"nop", {0x00000000}}, Case{"another register", {0xE6000000}},
                          Case{"a triangle's first word", {0x20FFFFFF, xy(0, 0), xy(8, 0), xy(0, 8)}}}) {
        SCOPED_TRACE(c.name);
        GpuDevice device;
        Gp0Feed feed(device);
        drawSetup(feed);
        feed({0x20FFFFFF, xy(0, 0), xy(8, 0), xy(0, 8)});
        GPU_Write(0, GPU_PORT_GP0, 0xE5000000 | 3);
        device.gp0(c.words[0], {});
        EXPECT_FALSE(device.tap().record().complete);
        for (std::size_t i = 1; i < c.words.size(); ++i) {
            device.gp0(c.words[i], {});
        }
        EXPECT_TRUE(device.tap().synced());
        EXPECT_EQ(device.tap().drawState().offsetX, 3) << "the tap starts again from the device's registers";
    }
}

// GP1 takes its command from bits 24-29, so 0x80000000 is a reset: the tap
// resets with the device, where it once found a draw area the device had
// forgotten and aborted the process.
TEST(RecordTap, MirroredGp1ResetsResetTheTapWithTheDevice) {
    struct Case {
        const char* name;
        std::uint32_t word;
    };
    for (const Case& c : {Case{"reset mirror", 0x80000000}, Case{"reset mirror with bits", 0xC0ABCDEF},
                          Case{"command reset mirror", 0x41000000}}) {
        SCOPED_TRACE(c.name);
        GpuDevice device;
        Gp0Feed feed(device);
        feed({0xE4000401});
        feed({0x20FFFFFF, xy(0, 0)});
        device.gp1(c.word, 0);
        EXPECT_TRUE(device.tap().synced());
        feed({0xE1000000, 0x20FFFFFF, xy(0, 0), xy(8, 0), xy(0, 8)});
        EXPECT_TRUE(device.tap().synced());
        EXPECT_TRUE(device.tap().record().complete);
    }
}

// A GP0 word during a read-back ends it on the device, which takes the word
// as a new command; the tap does the same and keeps its record.
TEST(RecordTap, AGp0WordDuringAReadBackStartsTheNextCommand) {
    GpuDevice device;
    Gp0Feed feed(device);
    drawSetup(feed);
    feed({0xC0000000, xy(0, 0), xy(4, 2)});
    device.read();
    feed({0x02123456, xy(16, 16), xy(16, 16)});
    EXPECT_TRUE(device.tap().synced());
    EXPECT_TRUE(device.tap().record().complete);
    ASSERT_FALSE(device.tap().record().entries.empty());
    EXPECT_TRUE(std::holds_alternative<psx::present::VramFill>(device.tap().record().entries.back()));
}

// A CLUT the device did not cache means the tap parted from the device on
// the guest's words: the record is given up and the tap starts again at the
// next idle word, where it once aborted the process.
TEST(RecordTap, ACachedClutTheTapDidNotDecodeDropsTheRecordAndResynchronises) {
    GpuDevice device;
    Gp0Feed feed(device);
    drawSetup(feed);
    psx::gpu::Gp0RecordTap tap;
    tap.onStateReplaced(device.lastProbe());
    ASSERT_TRUE(tap.synced());
    const auto step = [&](std::uint32_t word, std::uint32_t clutTag) {
        device.gp0(word, {});
        psx::gpu::DeviceProbe probe = device.lastProbe();
        probe.clutTag = clutTag;
        tap.onGp0(word, {}, probe);
    };
    const std::uint32_t cached = kClut;
    step(0x7C808080, cached);
    step(0x00000000, cached);
    step(kClut << 16, cached ^ 0x40);
    EXPECT_FALSE(tap.synced());
    EXPECT_FALSE(tap.record().complete);
    step(0x00000000, cached);
    EXPECT_TRUE(tap.synced());
}

// Inside a command the tap checks the kit's framing at every word, as at a
// command's last: the kit holding other words, or running something, gives
// the record up at that very word.
TEST(RecordTap, AFramingDisagreementInsideACommandDropsTheRecordAtThatWord) {
    using psx::gpu::CommandState;
    using psx::gpu::DeviceProbe;
    // A Gouraud quad: six words before its first triangle, two for its fourth point.
    const std::vector<std::uint32_t> quad = {0x38102030, xy(10, 10), 0x00203040, xy(40, 10),
                                             0x00304050, xy(10, 40), 0x00405060, xy(40, 40)};
    const struct {
        const char* name;
        std::size_t word;
        void (*bend)(DeviceProbe&);
    } cases[] = {
        {"nothing differs", 2, nullptr},
        {"a word dropped", 2, [](DeviceProbe& p) { p.wordDropped = true; }},
        {"a command ran", 3, [](DeviceProbe& p) { p.commandsRun = 1; }},
        {"the kit holds one word more", 4, [](DeviceProbe& p) { ++p.fifoDepth; }},
        {"the kit waits for a fourth point", 1, [](DeviceProbe& p) { p.commandState = CommandState::quadSecondHalf; }},
        {"the kit idle inside the fourth point", 6, [](DeviceProbe& p) { p.commandState = CommandState::idle; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        GpuDevice device;
        Gp0Feed feed(device);
        drawSetup(feed);
        psx::gpu::Gp0RecordTap tap;
        tap.onStateReplaced(device.lastProbe());
        FrameRecord replaced;
        tap.seal(replaced);  // the state replaced gave its record up; the next one starts complete
        ASSERT_TRUE(tap.synced() && tap.record().complete);
        for (std::size_t i = 0; i < quad.size(); ++i) {
            device.gp0(quad[i], {});
            DeviceProbe probe = device.lastProbe();
            if (i == c.word && c.bend != nullptr) {
                c.bend(probe);
            }
            tap.onGp0(quad[i], {}, probe);
            if (i == c.word) {
                EXPECT_EQ(tap.synced(), c.bend == nullptr);
                EXPECT_EQ(tap.record().complete, c.bend == nullptr);
            }
        }
        EXPECT_TRUE(tap.synced()) << "the idle kit after the quad takes the tap back";
    }
}

TEST(RecordTap, OneClutServesConsecutiveSpritesUntilAGp0_01) {
    const auto clutHalfwords = [](bool cacheReset) {
        GpuDevice device;
        Gp0Feed feed(device);
        drawSetup(feed);
        feed({0x7C808080, 0x00000000, kClut << 16});
        if (cacheReset) {
            feed({0x01000000});
        }
        feed({0x7C808080, 0x00100000, kClut << 16});
        return device.tap().record().cluts.size();
    };
    EXPECT_EQ(clutHalfwords(false), 16u);
    EXPECT_EQ(clutHalfwords(true), 32u);
}

TEST(RecordTap, AQuadSplitByASealLeavesItsFirstTriangleBehind) {
    GpuDevice device;
    Gp0Feed feed(device);
    drawSetup(feed);
    feed({0x28FFFFFF, 0x00000000, 0x00000010, 0x00100000});
    FrameRecord sealed;
    device.sealRecord(sealed);
    feed({0x00100010});
    feed({0x200000FF, 0x000A000A, 0x000A0032, 0x0032000A});

    ASSERT_EQ(sealed.entries.size(), 1u);
    EXPECT_EQ(std::get<psx::present::DrawPrimitive>(sealed.entries[0]).vertexCount, 3);
    EXPECT_TRUE(sealed.complete);
    EXPECT_FALSE(device.tap().record().complete);
    EXPECT_TRUE(device.tap().record().entries.empty());
    EXPECT_EQ(device.tap().record().number, sealed.number + 1);
    EXPECT_TRUE(device.tap().synced());
}

TEST(RecordTap, AnUploadStraddlingASealLandsWholeInTheNextRecord) {
    GpuDevice device;
    Gp0Feed feed(device);
    feed({0xA0000000, 0x00000000, 0x00010004, 0x22221111});
    FrameRecord sealed;
    device.sealRecord(sealed);
    feed({0x44443333});

    EXPECT_FALSE(sealed.complete);
    const FrameRecord& next = device.tap().record();
    EXPECT_TRUE(next.complete);
    EXPECT_EQ(describeEntries(next), (std::vector<std::string>{"upload 0,0 4x1 offset 0 from 80010000"}));
    EXPECT_EQ(next.uploads, (std::vector<std::uint16_t>{0x1111, 0x2222, 0x3333, 0x4444}));
}

TEST(RecordTap, ASpriteSamplingPixelsDrawnThisFrameBecomesAnUploadOfTheKitsPixels) {
    GpuDevice device;
    Gp0Feed feed(device);
    feed({0xE1000000 | kPage, 0xE3000000, 0xE4000000 | 511 << 10 | 1023});
    feed({0x20123456, xy(640, 256), xy(700, 256), xy(640, 300)});  // into the texture page
    feed({0x7C808080, xy(4, 8), kClut << 16});                     // samples it
    const std::vector<std::uint16_t> vram(device.vram().begin(), device.vram().end());
    // Drawn over before the record is sealed: the upload keeps the sprite's pixels.
    feed({0x20FFFFFF, xy(4, 8), xy(20, 8), xy(4, 24)});

    FrameRecord record;
    device.sealRecord(record);
    ASSERT_EQ(record.entries.size(), 3u);
    EXPECT_EQ(describeEntries(record)[1], "upload 4,8 16x16 offset 0 from 8001001C");
    const auto& upload = std::get<psx::present::VramUpload>(record.entries[1]);
    ASSERT_NE(device.vram()[8 * 1024 + 4], vram[8 * 1024 + 4]);
    ASSERT_EQ(record.uploads.size(), 256u);
    for (int y = 0; y < upload.height; ++y) {
        for (int x = 0; x < upload.width; ++x) {
            ASSERT_EQ(record.uploads[static_cast<std::size_t>(y * 16 + x)], vram[(8 + y) * 1024 + 4 + x])
                << x << "," << y;
        }
    }
}

// The model draws on its own thread: the capture must wait for the sprite's
// pixels while earlier drawing keeps that thread busy (the CLUT lies outside
// every draw area here, so loading it waits for nothing).
TEST(RecordTap, AFeedbackCaptureWaitsForTheModelsDrawing) {
    constexpr std::uint32_t kOtherPage = 0x001C;
    GpuDevice device;
    Gp0Feed feed(device);
    feed({0xA0000000, xy(0, 480), xy(16, 1)});  // a CLUT of white, so every texel draws
    for (int i = 0; i < 8; ++i) {
        feed({0x7FFF7FFF});
    }
    feed({0xE3000000 | 512, 0xE4000000 | 200 << 10 | 1023});
    for (int i = 0; i < 24; ++i) {
        // Textured (from a page nothing drew), Gouraud and blended: the
        // model's slowest pixels.
        feed({0x36FF0000, xy(512, 0), kClut << 16, 0x0000FF00, xy(1023 - i, 0), kOtherPage << 16 | 0xFF, 0x00FF0000,
              xy(512, 200 - i), 0xFF00});
    }
    feed({0xE1000000 | kPage, 0xE3000000, 0xE4000000 | 479 << 10 | 1023});
    feed({0x20123456, xy(640, 256), xy(700, 256), xy(640, 300)});
    feed({0x7C808080, xy(4, 8), kClut << 16});

    FrameRecord record;
    device.sealRecord(record);
    ASSERT_EQ(record.entries.size(), 27u);
    ASSERT_EQ(record.uploads.size(), 16u + 256u);
    const std::span<const std::uint16_t> vram = device.vram();
    for (int y = 0; y < 16; ++y) {
        for (int x = 0; x < 16; ++x) {
            ASSERT_EQ(record.uploads[static_cast<std::size_t>(16 + y * 16 + x)], vram[(8 + y) * 1024 + 4 + x])
                << x << "," << y;
        }
    }
    EXPECT_EQ(vram[8 * 1024 + 4], 0x7FFF);
}

// A 16x16 sprite at (x, 8) sampling the page just drawn into, with a CLUT
// of one colour: its feedback upload holds that colour throughout.
void drawFeedbackSprite(Gp0Feed& feed, int x, std::uint16_t colour) {
    feed({0xA0000000, xy(0, 480), xy(16, 1)});
    for (int i = 0; i < 8; ++i) {
        feed({std::uint32_t{colour} << 16 | colour});
    }
    feed({0xE1000000 | kPage, 0xE3000000, 0xE4000000 | 479 << 10 | 1023});
    feed({0x20123456, xy(640, 256), xy(700, 256), xy(640, 300)});
    feed({0x7C808080, xy(x, 8), kClut << 16});
}

bool lastUploadIs(const FrameRecord& record, std::uint16_t colour) {
    const auto& upload = std::get<psx::present::VramUpload>(record.entries.back());
    const std::span<const std::uint16_t> pixels = record.pixels(upload);
    return pixels.size() == 256 && std::ranges::all_of(pixels, [&](std::uint16_t p) { return p == colour; });
}

// The kit hands a feedback upload's pixels over when the record is taken:
// a save in the middle of the frame takes them, and so does another
// device taking the kit over, whose own captures then come and go.
TEST(RecordTap, FeedbackPixelsSurviveASaveAndAnotherDeviceTakingTheKit) {
    constexpr std::uint16_t kWhite = 0x7FFF;
    constexpr std::uint16_t kRed = 0x001F;
    GpuDevice device;
    Gp0Feed feed(device);
    drawFeedbackSprite(feed, 4, kWhite);
    psx::platform::BlobWriter writer;
    device.tap().save(writer);
    const std::vector<std::uint8_t> bytes = writer.take();
    psx::platform::BlobReader reader(bytes);
    psx::gpu::TapResume resume;
    std::string error;
    ASSERT_TRUE(psx::gpu::Gp0RecordTap::read(reader, resume, error)) << error;
    ASSERT_TRUE(resume.record.has_value());
    EXPECT_TRUE(lastUploadIs(*resume.record, kWhite));

    drawFeedbackSprite(feed, 40, kWhite);
    GpuDevice other;
    Gp0Feed otherFeed(other);
    drawFeedbackSprite(otherFeed, 40, kRed);
    FrameRecord record;
    other.sealRecord(record);
    EXPECT_TRUE(lastUploadIs(record, kRed));
    device.sealRecord(record);
    EXPECT_TRUE(lastUploadIs(record, kWhite));
}

TEST(RecordTap, ASaveTakenMidCommandLoadsAsAnIncompleteRecordOfTheSavedNumber) {
    GpuDevice device;
    Gp0Feed feed(device);
    FrameRecord sealed;
    device.sealRecord(sealed);
    feed({0x200000FF, 0x000A000A});
    const std::vector<std::uint8_t> kit = device.saveState();
    psx::platform::BlobWriter writer;
    device.tap().save(writer);
    const std::vector<std::uint8_t> bytes = writer.take();

    GpuDevice restored;
    ASSERT_TRUE(restored.loadState(kit, std::nullopt));
    psx::platform::BlobReader reader(bytes);
    psx::gpu::TapResume resume;
    std::string error;
    ASSERT_TRUE(psx::gpu::Gp0RecordTap::read(reader, resume, error)) << error;
    restored.tap().resume(std::move(resume));
    EXPECT_EQ(restored.tap().record().number, 2u);
    EXPECT_FALSE(restored.tap().record().complete);
    restored.sealRecord(sealed);
    EXPECT_EQ(sealed.number, 2u);
    EXPECT_EQ(restored.tap().record().number, 3u);
}

// The GPU's part of a save state, in its order: the kit's bytes, the clock,
// the host packets and the tap.
std::vector<std::uint8_t> saveGpu(GpuDevice& device, const psx::gpu::HostPackets& hostPackets) {
    psx::platform::BlobWriter writer;
    writer.blob(device.saveState());
    const std::optional<std::uint64_t> clock = device.clockTicks();
    writer.boolean(clock.has_value());
    writer.u64(clock.value_or(0));
    hostPackets.save(writer);
    device.tap().save(writer);
    return writer.take();
}

bool loadGpu(GpuDevice& device, psx::gpu::HostPackets& hostPackets, std::span<const std::uint8_t> bytes,
             std::string& error) {
    psx::platform::BlobReader reader(bytes);
    const std::vector<std::uint8_t> kit = reader.blob();
    const bool clockKnown = reader.boolean();
    const std::uint64_t clock = reader.u64();
    if (!reader.ok() || !device.loadState(kit, clockKnown ? std::optional(clock) : std::nullopt)) {
        error = "kit state";
        return false;
    }
    psx::gpu::TapResume resume;
    if (!hostPackets.load(reader, error) || !psx::gpu::Gp0RecordTap::read(reader, resume, error)) {
        return false;
    }
    device.tap().resume(std::move(resume));
    return true;
}

TEST(RecordTap, TheKitClockHostPacketsAndTapRoundTripInTheirOrder) {
    GpuDevice device;
    device.advanceTo(5000);
    Gp0Feed feed(device);
    drawSetup(feed);
    feed({0x200000FF, 0x000A000A, 0x000A0032, 0x0032000A});
    feed({0x7C808080, 0x00A00028, kClut << 16 | 0x0204});
    psx::gpu::HostPackets hostPackets;
    const std::vector<std::uint8_t> bytes = saveGpu(device, hostPackets);

    GpuDevice restored;
    psx::gpu::HostPackets restoredPackets;
    std::string error;
    ASSERT_TRUE(loadGpu(restored, restoredPackets, bytes, error)) << error;
    EXPECT_EQ(restored.clockTicks(), std::optional<std::uint64_t>(5000));
    EXPECT_EQ(restored.tap().record().number, device.tap().record().number);
    EXPECT_TRUE(restored.tap().record().complete);
    EXPECT_EQ(describeEntries(restored.tap().record()), describeEntries(device.tap().record()));
    EXPECT_EQ(restored.tap().record().cluts, device.tap().record().cluts);
    EXPECT_EQ(saveGpu(restored, restoredPackets), bytes);
    Gp0Feed restoredFeed(restored);
    restoredFeed({0x200000FF, 0x000A000A, 0x000A0032, 0x0032000A});
    EXPECT_EQ(restored.tap().record().entries.size(), 3u) << "the restored tap goes on recording";
}

TEST(RecordTap, ATapStateThatDoesNotDecodeIsRefusedWithItsCause) {
    struct Case {
        const char* name;
        std::vector<std::uint8_t> bytes;
        const char* error;
    };
    psx::platform::BlobWriter sequences;
    sequences.u64(5);
    sequences.u64(5);
    sequences.u8(0);
    psx::platform::BlobWriter numbers;
    numbers.u64(5);
    numbers.u64(6);
    numbers.u8(1);
    psx::present::FrameRecord other;
    other.reset(4, true);
    other.save(numbers);
    psx::gpu::TextureFeedback().save(numbers);
    const std::vector<Case> cases = {
        {"equal sequence numbers", sequences.take(), "record tap: its sequences do not decode"},
        {"a record of another number", numbers.take(),
         "record tap: the record in progress or its texture writes do not decode"},
        {"cut short", {1, 0, 0}, "record tap: its sequences do not decode"},
    };
    for (const Case& c : cases) {
        psx::platform::BlobReader reader(c.bytes);
        psx::gpu::TapResume resume;
        std::string error;
        EXPECT_FALSE(psx::gpu::Gp0RecordTap::read(reader, resume, error)) << c.name;
        EXPECT_EQ(error, c.error) << c.name;
    }
}

}  // namespace
