// Outline text on screen: the outline title (guest/outline_title.c) run
// through a title session on the record path, its runtime declaring the
// bitmap font the guest uploads and naming the packets of its glyph row.
// The window needs an X server: this binary runs under a private Xvfb.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

#include "OutlineFixture.h"
#include "psx/core/Core.h"
#include "psx/game/Crt0Boot.h"
#include "psx/game/Game.h"
#include "psx/game/GameRuntime.h"
#include "psx/game/TitleDebugMenu.h"
#include "psx/gpu/device/GpuDevice.h"
#include "psx/gpu/ordering/ordering_table.h"
#include "psx/hle/StockVSync.h"
#include "psx/host/SingleTitleCatalog.h"
#include "psx/host/TitleAvailabilityProbe.h"
#include "psx/host/TitleSession.h"
#include "psx/present/outline/OutlineTextBuilder.h"
#include "psx/render/RecordRasterizer.h"
#include "psx/render/RenderState.h"
#include "support/available_title.h"
#include "support/fixture_runtime.h"
#include "support/guest_program.h"
#include "support/process_objects.h"

namespace {

using psx::present::OutlineFont;
using psx::present::OutlineFontGlyph;

// What the guest lays out: five 12 x 16 cells of a four-bit font at VRAM
// (512, 0), drawn as a row of sprites from (40, 100), 24 pixels apart, by
// the chain of five-word nodes at kNodes.
constexpr std::uint32_t kNodes = 0x80100000;
// Five 32-bit words per node. GlyphRow accepts packets within kCells nodes of kNodes.
constexpr std::uint32_t kNodeBytes = 20;
constexpr int kCells = 5;
constexpr int kCellWidth = 12;
constexpr int kCellHeight = 16;
constexpr int kRowX = 40;
constexpr int kRowY = 100;
constexpr int kPitch = 24;
// Every pixel of a cell on screen must be this colour or the background.
constexpr std::uint16_t kFill = 0x03FF;
// Packs 8-bit channel values into the 5-bit fields at bits 0, 5 and 10 of a 15-bit pixel.
constexpr std::uint16_t kBackground = 0x10 >> 3 | (0x20 >> 3) << 5 | (0x60 >> 3) << 10;
// Indices into kCellsOfFont: the '^' cell, whose curve is checked, and the space, which must stay
// empty.
constexpr std::size_t kHump = 2;
constexpr std::size_t kBlank = 3;

// The cells sit side by side along VRAM row 0 of the font. The last one is a button with no code
// point.
constexpr OutlineFontGlyph kCellsOfFont[] = {
    {.x = 0, .y = 0, .width = kCellWidth, .height = kCellHeight, .codePoint = 'I'},
    {.x = 12, .y = 0, .width = kCellWidth, .height = kCellHeight, .codePoint = '+'},
    {.x = 24, .y = 0, .width = kCellWidth, .height = kCellHeight, .codePoint = '^'},
    {.x = 36, .y = 0, .width = kCellWidth, .height = kCellHeight, .codePoint = ' '},
    {.x = 48, .y = 0, .width = kCellWidth, .height = kCellHeight, .button = 1u << 14},
};
// The characters and the button that have ink.
constexpr std::size_t kInked = 4;

// Reuses the fixture title's entry point. The boot file matches the serial passed to
// availableTitle.
constexpr psx::host::TitleIdentity kOutlineTitle{
    .displayName = "Outline",
    .serial = "TEST_000.44",
    .slug = "outline",
    .sha256 = {},
    .entry = testsupport::kFixtureTitle.entry,
    .bootFile = "TEST_000.44",
};

// Offsets are taken in RAM space so the guest address and kNodes compare there. The subtraction is
// unsigned, so a packet before kNodes wraps to a large offset and fails the check. Offsets 0 to 99
// cover the five nodes.
struct GlyphRow final : psx::present::OutlineGlyphs {
    std::optional<std::uint8_t> fontFor(std::uint32_t packetAddress) const override {
        const std::uint32_t offset = psx::gpu::ramOffset(packetAddress) - psx::gpu::ramOffset(kNodes);
        return offset < kCells * kNodeBytes ? std::optional<std::uint8_t>(0) : std::nullopt;
    }
};

// Wires the outline title into the game: the stock VSync routine, a crt0 boot at the title's
// entry, the fixture frame driver, the one declared font and the glyph row.
class OutlineRuntime final : public psx::game::GameRuntime {
public:
    void registerOverrides(Game& game) override { vsync.bind(game.platformHle); }
    void startProgram(Core& core) override { psx::game::Crt0Boot{kOutlineTitle.entry}.run(core); }
    std::unique_ptr<psx::game::FrameDriver> createFrameDriver(Game&) override {
        return std::make_unique<testsupport::FixtureDriver>(0);
    }
    std::span<const OutlineFont> outlineFonts(Core&) const override { return {&font, 1}; }
    const psx::present::OutlineGlyphs* outlineGlyphs(Core&) const override { return &row; }
    const psx::game::TitleDebugMenu& debugMenu() const override { return menu; }

private:
    OutlineFont font{.vramX = 512, .vramY = 0, .depth = 0, .glyphs = kCellsOfFont, .file = "fixture.ttf"};
    GlyphRow row;
    psx::hle::StockVSync vsync{.routine = testsupport::kFixtureVSync};
    psx::game::TitleDebugMenu menu;
};

// The outline title at an internal scale, stepped until every inked glyph's field has landed.
class OutlineTitle {
public:
    // The internal scale is applied through mods.ires only once the boot has succeeded.
    explicit OutlineTitle(int scale) {
        process.budget.limit = 2000;
        session = std::make_unique<psx::host::TitleSession>(
            catalog, availability, psx::host::TitleSession::Role::mainWindow, false, process.services);
        booted = session->boot();
        if (booted) {
            game().mods.ires = scale;
        }
    }

    Game& game() { return *session->core().game; }

    // Steps until font 0 has landed a field for each of the kInked glyphs. It gives up after 60
    // seconds or when the session ends.
    bool stepUntilLanded() {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (game().outlineText.builder().font(0).landed.size() < kInked) {
            if (std::chrono::steady_clock::now() > deadline ||
                session->end() != psx::host::TitleSession::EndReason::none) {
                return false;
            }
            session->step();
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        // The extra step draws a frame after the last field has landed, so the picture uses them
        // all.
        session->step();  // a picture drawn with every field in the atlas
        return session->end() == psx::host::TitleSession::EndReason::none;
    }

    // The last record picture, row by row, and its scale.
    std::vector<std::uint16_t> picture(int& width, int& scale) {
        // Takes the last presented record picture, which must start at the origin, and downloads
        // it.
        psx::render::RecordRasterizer* rasterizer = game().render().rasterizer();
        const psx::render::RecordPicture presented = rasterizer->presented();
        EXPECT_EQ(presented.rect.x0, 0);
        EXPECT_EQ(presented.rect.y0, 0);
        scale = presented.scale;
        width = presented.rect.width() * scale;
        const psx::render::MappedTransfer mapped = rasterizer->download(presented);
        if (!mapped) {
            ADD_FAILURE() << "the record picture did not download";
            return {};
        }
        // Width is already scaled. The rows are height times scale, at two bytes a halfword.
        std::vector<std::uint16_t> halfwords(std::size_t(width) * presented.rect.height() * scale);
        std::memcpy(halfwords.data(), mapped.data(), halfwords.size() * 2);
        return halfwords;
    }

    outlinetest::AssetDirectory assets;
    psx::host::SingleTitleCatalog catalog{kOutlineTitle, "scratch/bin", std::make_unique<OutlineRuntime>()};
    psx::host::TitleAvailability availability =
        testsupport::availableTitle(kOutlineTitle, "TEST_000.44", "outline_title");
    testsupport::ProcessObjects process;
    std::unique_ptr<psx::host::TitleSession> session;
    bool booted = false;
};

// At scale 4 each 12 by 16 cell covers 48 by 64 picture pixels. Bit 15 is masked off. Each pixel
// is compared with the GPU's own VRAM pixel at the unscaled position, so differences show where
// the outline changed the bitmap.
TEST(OutlineTextOnScreen, AtScale4GlyphsKeepTheirFillAndTheHumpFollowsItsCurveNotItsSteps) {
    OutlineTitle title(4);
    ASSERT_TRUE(title.booted);
    ASSERT_TRUE(title.stepUntilLanded());
    ASSERT_NE(title.game().outlineText.atlas(), nullptr);
    int width = 0;
    int scale = 0;
    const std::vector<std::uint16_t> picture = title.picture(width, scale);
    ASSERT_EQ(scale, 4);
    const std::span<const std::uint16_t> vram = title.game().core.gpu->vram();
    for (std::size_t cell = 0; cell < std::size(kCellsOfFont); ++cell) {
        SCOPED_TRACE(::testing::Message() << "cell " << cell);
        int fill = 0;
        int differing = 0;
        const int left = kRowX + kPitch * static_cast<int>(cell);
        for (int y = scale * kRowY; y < scale * (kRowY + kCellHeight); ++y) {
            for (int x = scale * left; x < scale * (left + kCellWidth); ++x) {
                const std::uint16_t pixel = picture[std::size_t(y) * width + x] & 0x7FFF;
                ASSERT_TRUE(pixel == kFill || pixel == kBackground) << "at " << x << ", " << y << ": " << pixel;
                fill += pixel == kFill;
                differing += pixel != (vram[std::size_t(y / scale) * 1024 + x / scale] & 0x7FFF);
            }
        }
        if (cell == kBlank) {
            EXPECT_EQ(fill, 0);
        } else {
            EXPECT_GT(fill, 100);
        }
        if (cell == kHump) {
            EXPECT_GT(differing, 50) << "the curve, not the bitmap's steps";
        }
    }
}

// At scale 1 the first 240 rows must match the GPU's VRAM exactly, all 16 bits, with VRAM rows
// 1024 halfwords apart.
TEST(OutlineTextOnScreen, AtScale1ThePictureIsTheGpuModels) {
    OutlineTitle title(1);
    ASSERT_TRUE(title.booted);
    ASSERT_TRUE(title.stepUntilLanded());
    int width = 0;
    int scale = 0;
    const std::vector<std::uint16_t> picture = title.picture(width, scale);
    ASSERT_EQ(scale, 1);
    const std::span<const std::uint16_t> vram = title.game().core.gpu->vram();
    int mismatched = 0;
    for (int y = 0; y < 240; ++y) {
        for (int x = 0; x < width; ++x) {
            mismatched += picture[std::size_t(y) * width + x] != vram[std::size_t(y) * 1024 + x];
        }
    }
    EXPECT_EQ(mismatched, 0);
}

}  // namespace
