/*
 * Exercises a title runtime's neutral defaults through NullRuntime, the guest packet-pool windows,
 * and the single-title catalog's ownership of its runtime. Each test builds its own core or
 * runtime. For packet pools, extent() resolves a pool description against the core into begin/end
 * pairs and the addresses of its pointer cells. The overlaps() and readFrom() checks then query
 * that result.
 */
#include <gtest/gtest.h>

#include "psx/game/GameRuntime.h"
#include "psx/gpu/ordering/GuestPacketPoolWindows.h"
#include "psx/host/SingleTitleCatalog.h"
#include "support/fixture_title.h"
#include "support/null_runtime.h"

namespace {

using psx::gpu::GuestPacketPoolWindows;
using psx::gpu::PacketPoolKind;

// Every guest word these tests seed is written as a mapped store.
constexpr auto kMapped = psx::cpu::ExecutableWriteSource::mapped_store;

// NullRuntime leaves each optional hook unset, and the expectations pin the neutral values: input
// phase -1, one pad port, no module window, packet pool, frame driver, session or audio.
// admitExecutable still loads the fixture executable with its own entry pc.
TEST(GameRuntime, DefaultsAreNeutral) {
    testsupport::NullRuntime runtime;
    const auto game = std::make_unique<Game>(runtime);
    EXPECT_EQ(runtime.inputPhase(game->core), -1);
    EXPECT_EQ(runtime.padPorts(), 1);
    EXPECT_TRUE(runtime.guestCodeModuleWindow().empty());
    EXPECT_FALSE(runtime.packetPool(game->core));
    EXPECT_EQ(runtime.createFrameDriver(*game), nullptr);
    EXPECT_EQ(runtime.createSession(*game), nullptr);
    EXPECT_EQ(runtime.audio(game->core), nullptr);

    const std::vector<std::uint8_t> exe = testsupport::guestExecutable("fixture_title");
    const psx::cpu::PsxExeLoad load = runtime.admitExecutable(game->core, exe);
    EXPECT_TRUE(load.ok) << load.error;
    EXPECT_EQ(load.image.entryPc, testsupport::kFixtureTitle.entry);
}

TEST(PacketPool, FixedWindowsStayInsideMainRam) {
    const auto core = testsupport::makeCore();
    // Two back-to-back pools of 0x8000 bytes from physical 0x001F0000 cover 0x10000 bytes. The
    // window comes back in KSEG0 as 0x801F0000..0x80200000, ending exactly at the top of main RAM.
    const GuestPacketPoolWindows pools{PacketPoolKind::backToBack, 0x001F0000, 0x8000};
    const auto twoPools = pools.extent(*core);
    ASSERT_EQ(twoPools.count, 1u);
    EXPECT_EQ(twoPools.begin[0], 0x801F0000u);
    EXPECT_EQ(twoPools.end[0], 0x80200000u);

    // One byte more per pool would end at 0x80200002, past main RAM, so no window is produced at
    // all rather than a clipped one.
    const GuestPacketPoolWindows pastRam{PacketPoolKind::backToBack, 0x801F0000, 0x8001};
    EXPECT_EQ(pastRam.extent(*core).count, 0u);

    // A fixed range takes begin and end as given. The KSEG1 begin 0xA0010000 comes back as
    // 0x80010000, and the physical end 0x00020000 comes back as 0x80020000.
    const GuestPacketPoolWindows range{PacketPoolKind::fixedRange, 0xA0010000, 0, 0x00020000};
    const auto fixed = range.extent(*core);
    ASSERT_EQ(fixed.count, 1u);
    EXPECT_EQ(fixed.begin[0], 0x80010000u);
    EXPECT_EQ(fixed.end[0], 0x80020000u);

    // A kind value outside the enumerators yields no window.
    const GuestPacketPoolWindows unknown{PacketPoolKind(7), 0x80010000, 0x100};
    EXPECT_EQ(unknown.extent(*core).count, 0u);
}

TEST(PacketPool, PointerWindowsAreReadFromGuestWords) {
    const auto core = testsupport::makeCore();
    GuestPacketPoolWindows pools{PacketPoolKind::pointerCells};
    pools.beginCell = {0x80001000, 0x80001008};
    pools.endCell = {0x80001004, 0x8000100C};
    core->mem_w32(0x80001008, 0x80040000, kMapped);
    core->mem_w32(0x8000100C, 0x00050000, kMapped);

    // Window A's cells at 0x80001000 and 0x80001004 still hold zero, so only window B counts. Its
    // physical end word 0x00050000 is reported as 0x80050000. The cells list every pointer-word
    // address whatever the words hold.
    const auto extent = pools.extent(*core);  // window A's words are zero
    ASSERT_EQ(extent.count, 1u);
    EXPECT_EQ(extent.begin[0], 0x80040000u);
    EXPECT_EQ(extent.end[0], 0x80050000u);
    EXPECT_EQ(extent.cells, (std::array<std::uint32_t, 4>{0x80001000, 0x80001004, 0x80001008, 0x8000100C}));

    // The span's address is compared as given; the ends are exclusive.
    EXPECT_FALSE(extent.overlaps({0x8003FF00, 0x100}));
    // 0x8003FF00 plus 0x101 reaches 0x80040000, the window's first byte.
    EXPECT_TRUE(extent.overlaps({0x8003FF00, 0x101}));
    // A span starting at the exclusive end misses.
    EXPECT_FALSE(extent.overlaps({0x80050000, 0x10}));
    // A physical span address is not mapped into KSEG0 before the comparison, so it misses.
    EXPECT_FALSE(extent.overlaps({0x00040000, 0x10}));

    // The four pointer words cover 0x80001000..0x8000100F, reached through KSEG1 too.
    EXPECT_FALSE(extent.readFrom({0x80000FFF, 1}));
    // 0xA000100F is the last pointer byte seen through KSEG1.
    EXPECT_TRUE(extent.readFrom({0xA000100F, 1}));
    EXPECT_FALSE(extent.readFrom({0x80001010, 4}));
}

// The catalog takes the runtime by unique_ptr, and runtime(0) hands back that same object.
// defaultExecutable joins the provisioning root, a per-title folder and the executable name. An
// index past the one title aborts with a message naming the product.
TEST(SingleTitleCatalog, OwnsTheOneRuntime) {
    auto runtime = std::make_unique<testsupport::NullRuntime>();
    psx::game::GameRuntime* owned = runtime.get();
    const psx::host::SingleTitleCatalog catalog(testsupport::kFixtureTitle, "scratch/bin", std::move(runtime));
    EXPECT_EQ(catalog.productName(), "Fixture");
    EXPECT_EQ(catalog.provisioningRoot(), "scratch/bin");
    ASSERT_EQ(catalog.titles().size(), 1u);
    EXPECT_EQ(&catalog.runtime(0), owned);
    EXPECT_EQ(catalog.titles()[0].defaultExecutable(catalog.provisioningRoot()), "scratch/bin/fixture/TEST_000.01");
    EXPECT_DEATH(catalog.runtime(1), "Fixture has no runtime for catalog index 1");
}

// Constructing with a null runtime aborts, naming the product.
TEST(SingleTitleCatalogDeathTest, ARuntimeIsRequired) {
    EXPECT_DEATH(psx::host::SingleTitleCatalog(testsupport::kFixtureTitle, "bin", nullptr), "Fixture has no runtime");
}

}  // namespace
