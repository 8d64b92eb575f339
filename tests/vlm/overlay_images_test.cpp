/*
 * Tests how loading guest overlay modules through the game's own loader publishes, replaces and
 * retires code images in the core's image catalog. Each test builds a DiscMachine and may pin the
 * stub disc's digests into the session's overlay tables. It then calls the loader with a name and
 * a destination window. Finally it checks the returned byte count, the captured log lines, the
 * catalog entry at the window and any host dispatch overrides.
 */
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "cpu/native_dispatch.h"
#include "game/execution/guest_calls.h"
#include "game/overlay/LevelSlotImage.h"
#include "game/overlay/OverlayImages.h"
#include "keplin/log.h"
#include "vlm/disc_machine.h"
#include "vlm_stub_modules.h"

namespace {

using testsupport::captureLines;
using vlmtest::DiscMachine;
using vlmtest::kMapped;
using vlmtest::kTestStrings;

constexpr std::uint32_t kModuleLoader = 0x80082508;
constexpr std::uint32_t kLevelWindow = 0x800D12C0;
constexpr std::uint32_t kFrontEndWindow = 0x800D5D20;
constexpr std::uint32_t kMoviePlayer = 0x800D7088;
constexpr std::uint32_t kMemoryScreen = 0x800D9704;

// The retail tables with the stub disc's digests pinned.
vlm::OverlayImages pinnedImages() {
    // Digests are assigned by position, so the stub digest arrays must follow the retail tables'
    // module order; the front-end table's first entry gets the memory module digest and its second
    // the movie module's.
    std::vector<vlm::OverlayModule> level(vlm::LevelSlotImage::kRetailModules.begin(),
                                          vlm::LevelSlotImage::kRetailModules.end());
    for (std::size_t i = 0; i < level.size(); ++i) {
        level[i].sha256 = vlmstub::kLevelModuleDigests[i];
    }
    std::vector<vlm::OverlayModule> frontEnd(vlm::FrontEndSlotImage::kRetailModules.begin(),
                                             vlm::FrontEndSlotImage::kRetailModules.end());
    frontEnd[0].sha256 = vlmstub::kMemoryModuleDigest;
    frontEnd[1].sha256 = vlmstub::kFmvModuleDigest;
    return {std::move(level), std::move(frontEnd)};
}

// The game's module loader with the name at the test strings; its v0.
std::uint32_t load(DiscMachine& m, std::string_view name, std::uint32_t destination) {
    m.putString(kTestStrings, name);
    // The name's address is passed first and the destination second, matching the loader's
    // argument order; v0 carries the byte count the tests compare.
    const std::array<std::uint32_t, 2> arguments{kTestStrings, destination};
    return vlm::callGuestToReturn(m.core(),
                                  {.site = {kModuleLoader, 0x8007A9E8}, .arguments = arguments, .owner = "test"});
}

std::optional<psx::cpu::ImageDescription> imageAt(Core& core, std::uint32_t address) {
    // Masking drops the segment bits, so 0x800D12C0 resolves as 0x000D12C0, the physical form the
    // catalog's ranges use.
    const auto identity = core.imageCatalog().resolve(address & 0x1FFFFFFF);
    return identity ? core.imageCatalog().describe(*identity) : std::nullopt;
}

bool overridden(Core& core, std::uint32_t address) {
    // True when host dispatch resolves a key at the address, which these tests read as an
    // installed host override.
    return psx::cpu::resolveHostDispatch(core, address).key.has_value();
}

// A routine answering 1 at the address, translated by one call.
void translateAnswerOne(Core& core, std::uint32_t address) {
    // The second word decides the answer; a later test rewrites it without notifying the core to
    // tell whether the translation survived.
    core.mem_w32(address, 0x03E00008, kMapped);
    core.mem_w32(address + 4, 0x24020001, kMapped);
    EXPECT_EQ(vlm::callGuestToReturn(core, {.site = {address, 0x8007A9E8}, .owner = "test"}), 1u);
}

// The catalog's content identity is compared with the first 16 hex digits of the digest, read as a
// 64-bit number.
std::uint64_t contentOf(std::string_view hex) { return std::stoull(std::string(hex.substr(0, 16)), nullptr, 16); }

TEST(OverlayImages, AKnownPinnedModuleInItsWindowIsDigestCheckedAndRegistered) {
    struct Case {
        const char* name;
        std::size_t index;
        std::uint32_t bytes;
    };
    // Any letter case; module 2 fills the window exactly.
    for (const Case c : {Case{"LEVEL01\\LEVEL.BIN", 0, 13868}, Case{"level02\\level.bin", 2, 0x4A60},
                         Case{"Level10\\Level1.bin", 19, 2652}}) {
        DiscMachine m;
        m.session().overlayImages = pinnedImages();
        std::uint32_t v0 = 0;
        const auto lines = captureLines("guest", [&] { v0 = load(m, c.name, kLevelWindow); });
        EXPECT_EQ(v0, c.bytes) << c.name;
        const std::string hostPath(vlm::LevelSlotImage::kRetailModules[c.index].hostPath);
        // The line must name the host path, the window, the exact byte count and both checks, and
        // it must appear exactly once per load.
        const std::regex published("\\[vlm-overlay\\] published " + hostPath + " image [0-9]+:[0-9]+ at 0x800D12C0, " +
                                   std::to_string(c.bytes) + " bytes \\(digest-checked, guest copy compared\\)");
        EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                                [&](const std::string& line) { return std::regex_match(line, published); }),
                  1)
            << c.name;
        const auto image = imageAt(m.core(), kLevelWindow);
        ASSERT_TRUE(image) << c.name;
        EXPECT_EQ(image->name, hostPath);
        EXPECT_EQ(image->content, contentOf(vlmstub::kLevelModuleDigests[c.index]));
        // The range is physical and ends at the loaded size; for module 2 it runs from 0x000D12C0
        // to 0x000D5D20, exactly where the front-end window begins.
        EXPECT_EQ(image->ranges, (std::vector<psx::core::GuestAddressRange>{{0x000D12C0, 0x000D12C0 + c.bytes}}));
    }
}

TEST(OverlayImages, AKnownNameElsewhereOnlyRunsTheGamesLoader) {
    DiscMachine m;
    m.session().overlayImages = pinnedImages();
    std::uint32_t v0 = 0;
    // The name is a known module but the destination is not its window, so nothing is published
    // and only the game's loader runs.
    const auto lines = captureLines("guest", [&] { v0 = load(m, "level01\\level.bin", 0x80100000); });
    EXPECT_EQ(v0, 13868u);
    EXPECT_TRUE(testsupport::linesStartingWith(lines, "[vlm-overlay").empty());
    EXPECT_EQ(vlmtest::callsOf(lines, kModuleLoader).size(), 1u);
    EXPECT_FALSE(imageAt(m.core(), 0x80100000));
}

TEST(OverlayImages, AnotherFileInTheWindowRetiresItsImageAndCode) {
    DiscMachine m;
    m.session().overlayImages = pinnedImages();
    load(m, "level01\\level.bin", kLevelWindow);
    ASSERT_EQ(imageAt(m.core(), kLevelWindow)->name, "LEVEL01/LEVEL.BIN");
    // A routine past the 4,096 bytes the next file covers, in an image of the
    // test's own over the whole window, translated and then changed unseen.
    m.core().imageCatalog().activate("test window", {0x000D12C0, 0x000D12C0 + 0x4A60}, 0);
    const std::uint32_t routine = kLevelWindow + 0x4000;
    translateAnswerOne(m.core(), routine);
    // Written unnotified, so only a dropped translation can make the routine answer 2 instead of
    // 1.
    m.core().mem_w32_unnotified(routine + 4, 0x24020002);

    testsupport::LogCapture log;
    EXPECT_EQ(load(m, "\\TEST\\FITS.BIN;1", kLevelWindow), 4096u);
    EXPECT_TRUE(log.contains("[vlm-overlay] slot 0x800D12C0 loaded non-module '\\TEST\\FITS.BIN;1'; identity retired"));
    for (const psx::cpu::ImageDescription& image : m.core().imageCatalog().activeResidencies()) {
        EXPECT_NE(image.name, "LEVEL01/LEVEL.BIN");
    }
    // Answering 2 shows that retiring the identity discarded translations across the whole window,
    // not just the bytes the new file overwrote.
    EXPECT_EQ(vlm::callGuestToReturn(m.core(), {.site = {routine, 0x8007A9E8}, .owner = "test"}), 2u)
        << "the whole window's code was dropped";
}

TEST(OverlayImages, FrontEndModulesBringTheirOverridesAndTakeThemAway) {
    DiscMachine m;
    m.session().overlayImages = pinnedImages();
    EXPECT_EQ(load(m, "fmv\\fmv.bin", kFrontEndWindow), 0x7CBF0u);
    EXPECT_EQ(imageAt(m.core(), kMoviePlayer)->name, "FMV/FMV.BIN");
    EXPECT_TRUE(overridden(m.core(), kMoviePlayer));

    // The memory module replaces the movie module in the same window, and the movie player's
    // override must leave with the old residency.
    EXPECT_EQ(load(m, "bits\\memory.bin", kFrontEndWindow), 0xF750u);
    EXPECT_EQ(imageAt(m.core(), kMemoryScreen)->name, "BITS/MEMORY.BIN");
    EXPECT_FALSE(overridden(m.core(), kMoviePlayer)) << "the movie module is gone";
    EXPECT_TRUE(overridden(m.core(), kMemoryScreen));
}

TEST(OverlayImages, UnpinnedModulesAreCheckedBySizeAndCopyAndSaySoOnce) {
    DiscMachine m;
    testsupport::LogCapture log;
    // The channel is enabled only around the loads and reset with an empty list afterwards.
    keplin::enable_channels("vlm-overlay");
    load(m, "level01\\level.bin", kLevelWindow);
    load(m, "level01\\level1.bin", kLevelWindow);
    load(m, "level01\\level.bin", kLevelWindow);
    keplin::enable_channels("");
    // The unpinned warning appears once per module, even though LEVEL.BIN is loaded twice.
    EXPECT_EQ(log.count("[vlm-overlay] LEVEL01/LEVEL.BIN disc digest is not pinned: it is checked by its size and the "
                        "guest copy only"),
              1u);
    EXPECT_EQ(log.count("[vlm-overlay] LEVEL01/LEVEL1.BIN disc digest is not pinned"), 1u);
    // What was checked, never more: each load's line says the digest was not.
    EXPECT_EQ(log.count(" bytes (size-checked, digest not pinned, guest copy compared)"), 3u);
    EXPECT_EQ(log.count("authenticated"), 0u);
    const auto image = imageAt(m.core(), kLevelWindow);
    ASSERT_TRUE(image);
    // With no pinned digest, the catalog still records a digest computed from the loaded bytes,
    // and it matches the stub module's digest.
    EXPECT_EQ(image->content, contentOf(vlmstub::kLevelModuleDigests[0])) << "the computed digest";
}

}  // namespace
