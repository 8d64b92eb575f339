/*
 * Tests how CD data landing in guest RAM is published as an image in the core's image catalog. It
 * covers the digest format, and a code-module window published once from the first landing inside
 * it. It also covers landings that are refused, and stock CdRead landings, which either publish
 * the landed range itself or leave a pending fault when the range does not fit RAM. Each test
 * builds its own Core over a WindowRuntime and sets that runtime's window. It fills RAM with byte
 * patterns, calls publishLanding or publishStockReadLanding, then checks the catalog, the captured
 * log lines and the core's pending execution control.
 */
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "boot_machine.h"
#include "cpu/ExecutionControl.h"
#include "cpu/ImageCatalog.h"
#include "keplin/content.h"
#include "psx/cd/StockReadLanding.h"
#include "psx/core/code_module.h"

namespace {

using boottest::captureLines;
using boottest::kMapped;
using boottest::WindowRuntime;

// Physical offsets into main RAM (32 KiB); the log names the same span as 0x80100000..0x80108000.
constexpr psx::core::GuestAddressRange kWindow{0x00100000, 0x00108000};

// Writes whole words with the byte repeated, so 0x22 becomes 0x22222222; the range is
// end-exclusive and is expected to be word aligned.
void fill(Core& core, psx::core::GuestAddressRange range, unsigned char value) {
    for (std::uint32_t a = range.begin; a < range.end; a += 4) {
        core.mem_w32(a, value * 0x01010101u, kMapped);
    }
}

// Hashes bytes straight out of core.ram, so the range is a physical offset into RAM, giving names
// such as "CD read SHA-256 <hex>".
std::string expectedName(const Core& core, psx::core::GuestAddressRange range, std::string_view kind) {
    const auto sha = keplin::content::sha256({core.ram.data() + range.begin, range.end - range.begin});
    return fmt::format("{} SHA-256 {}", kind, keplin::content::sha256_hex(sha));
}

// "abc" is the standard SHA-256 test vector; the numeric value is the digest's first eight bytes,
// ba7816bf8f01cfea, taken as a big-endian integer.
TEST(CodeModuleDigest, IsTheSha256WithItsFirstEightBytesReadBigEndian) {
    const std::uint8_t abc[] = {'a', 'b', 'c'};
    const psx::code_module::Digest digest = psx::code_module::digest(abc);
    EXPECT_EQ(digest.hex, "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    EXPECT_EQ(digest.value, 0xBA7816BF8F01CFEAull);
}

TEST(CodeModuleWindow, TheFirstLandingPublishesTheWindowAsItIsThenAndLaterOnesNothing) {
    WindowRuntime runtime;
    runtime.window = kWindow;
    Core core(runtime);
    fill(core, kWindow, 0x11);
    // The window holds 0x11 except for its first 8 KiB, so the digest must cover the whole window
    // as it is at publish time, not only the landed bytes.
    fill(core, {0x00100000, 0x00102000}, 0x22);  // the first transfer has landed

    const auto lines = captureLines("", [&] { psx::code_module::publishLanding(core, {0x00100000, 0x00102000}); });
    const std::optional<psx::cpu::ImageIdentity> image = core.imageCatalog().resolve(kWindow);
    ASSERT_TRUE(image);
    const auto described = core.imageCatalog().describe(*image);
    ASSERT_TRUE(described);
    EXPECT_EQ(described->name, expectedName(core, kWindow, "guest-code-module"));
    EXPECT_EQ(described->content,
              psx::code_module::digest({core.ram.data() + kWindow.begin, kWindow.end - kWindow.begin}).value);
    EXPECT_EQ(lines, (std::vector<std::string>{fmt::format(
                         "[code-module] activated guest code module 0x80100000..0x80108000 (image {} generation {}) "
                         "after a CD transfer landed at 0x80100000",
                         image->id, image->generation)}));

    // A second landing changes RAM inside the window, yet the catalog keeps one image with the
    // same identity: only the first landing publishes.
    fill(core, {0x00102000, 0x00104000}, 0x33);  // the second transfer
    psx::code_module::publishLanding(core, {0x00102000, 0x00104000});
    EXPECT_EQ(core.imageCatalog().activeCount(), 1u);
    EXPECT_EQ(core.imageCatalog().resolve(kWindow), image);
}

// A runtime's window is empty by default, and nothing is published then.
TEST(CodeModuleWindow, LandingsOutsideTheWindowOrWithoutOnePublishNothing) {
    WindowRuntime runtime;
    Core core(runtime);
    psx::code_module::publishLanding(core, {0x00100000, 0x00101000});
    EXPECT_EQ(core.imageCatalog().activeCount(), 0u) << "a title without a window";

    runtime.window = kWindow;
    const psx::core::GuestAddressRange refused[] = {
        {0x00107000, 0x00109000},  // starts inside, ends past the window
        {0x000FF000, 0x00100800},  // starts before it
        {0x00100000, 0x00100000},  // empty
    };
    for (const psx::core::GuestAddressRange landing : refused) {
        psx::code_module::publishLanding(core, landing);
    }
    EXPECT_EQ(core.imageCatalog().activeCount(), 0u);

    // The window runs past the 2 MiB of main RAM (0x200000), so even a landing inside it publishes
    // nothing.
    runtime.window = {0x001F8000, 0x00208000};  // a window past the end of RAM is never read
    psx::code_module::publishLanding(core, {0x001F8000, 0x001F9000});
    EXPECT_EQ(core.imageCatalog().activeCount(), 0u);
}

// The landing at 0x80100000 covers physical 0x100000..0x101000, inside kWindow; the image is that
// range alone, under the kind "CD read".
TEST(StockReadLanding, PublishesTheLandingItselfInsideTheWindowOrWithoutOne) {
    WindowRuntime runtime;
    Core core(runtime);
    fill(core, {0x00100000, 0x00101000}, 0x44);
    const psx::cd::StockReadLanding landing{.lba = 500, .sectors = 2, .address = 0x80100000, .bytes = 0x1000};

    const auto published = psx::code_module::publishStockReadLanding(core, landing, kWindow);
    ASSERT_TRUE(published);
    const auto image = core.imageCatalog().resolve(psx::core::GuestAddressRange{0x00100000, 0x00101000});
    ASSERT_TRUE(image);
    EXPECT_EQ(core.imageCatalog().describe(*image)->name, expectedName(core, {0x00100000, 0x00101000}, "CD read"));
    EXPECT_EQ(core.imageCatalog().describe(*image)->content, published->value);

    // An empty window does not block a stock read landing.
    EXPECT_TRUE(psx::code_module::publishStockReadLanding(core, landing, {}));
    // A landing at 0x80180000 lies outside kWindow, so it is refused, but without a fault.
    EXPECT_FALSE(psx::code_module::publishStockReadLanding(core, {500, 2, 0x80180000, 0x1000}, kWindow));
    EXPECT_FALSE(core.executionControl().pending());
}

TEST(StockReadLanding, ALandingThatDoesNotFitRamEndsTheRunWithAFault) {
    struct Case {
        std::uint32_t address;
        std::uint32_t bytes;
    };
    // Three misfits: starting exactly at the end of RAM, zero bytes, and 0x801FF000 plus 0x1004
    // overrunning the end by 4 bytes.
    for (const Case c : {Case{0x80200000, 4}, Case{0x80100000, 0}, Case{0x801FF000, 0x1004}}) {
        WindowRuntime runtime;
        Core core(runtime);
        // The pending fault must record this pc, so it is set to a known value first.
        core.pc() = 0x80012340;
        const auto lines = captureLines("", [&] {
            EXPECT_FALSE(psx::code_module::publishStockReadLanding(core, {7, 1, c.address, c.bytes}, {}));
        });
        const auto& pending = core.executionControl().pending();
        ASSERT_TRUE(pending);
        EXPECT_EQ(pending->reason, psx::cpu::ExecutionExitReason::fault);
        EXPECT_EQ(pending->pc, 0x80012340u);
        EXPECT_EQ(pending->detail,
                  "stock CdRead landing refused: the landed range is empty or does not fit guest main RAM");
        EXPECT_EQ(lines, (std::vector<std::string>{fmt::format(
                             "[cd:error] stock CdRead landing of {} byte(s) at 0x{:08X} from LBA 7 was NOT published "
                             "as an image: the landed range is empty or does not fit guest main RAM",
                             c.bytes, c.address)}));
        EXPECT_EQ(core.imageCatalog().activeCount(), 0u);
    }
}

}  // namespace
