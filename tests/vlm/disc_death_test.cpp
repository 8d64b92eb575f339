/*
 * Death tests for loading modules from the stub title's disc. Three cases must each abort: a
 * module whose disc digest differs from the pinned retail digest, a guest copy changed after the
 * transfer, and the memory screen entered outside a field-spanning call. load writes the file name
 * into free guest RAM and passes its address and a destination to the game's loader through a
 * native guest call.
 */
#include <gtest/gtest.h>

#include <vector>

#include "game/execution/guest_calls.h"
#include "game/overlay/LevelSlotImage.h"
#include "game/overlay/OverlayImages.h"
#include "vlm/disc_machine.h"

namespace {

using vlmtest::DiscMachine;
using vlmtest::kMapped;
using vlmtest::kTestStrings;

constexpr std::uint32_t kLevelWindow = 0x800D12C0;

// Writes the file name at the fixed string area, then calls the loader with that address and the
// destination.
std::uint32_t load(DiscMachine& m, std::string_view name, std::uint32_t destination) {
    m.putString(kTestStrings, name);
    const std::array<std::uint32_t, 2> arguments{kTestStrings, destination};
    return vlm::callGuestToReturn(m.core(),
                                  {.site = {0x80082508, 0x8007A9E8}, .arguments = arguments, .owner = "test"});
}

// The level table with module 0's digest pinned to the given text.
vlm::OverlayImages pinningLevel01(std::string_view digest) {
    // Copies the retail level and front-end module tables, so only module 0's digest differs from
    // the real ones.
    std::vector<vlm::OverlayModule> level(vlm::LevelSlotImage::kRetailModules.begin(),
                                          vlm::LevelSlotImage::kRetailModules.end());
    level[0].sha256 = digest;
    return {std::move(level),
            {vlm::FrontEndSlotImage::kRetailModules.begin(), vlm::FrontEndSlotImage::kRetailModules.end()}};
}

TEST(VlmDiscDeathTest, AModuleThatIsNotTheRetailOneIsRefusedBeforeItLoads) {
    DiscMachine m;
    // With module 0 pinned to a digest other than the file's, the refusal comes before any bytes
    // are transferred to the guest.
    m.session().overlayImages = pinningLevel01("0000000000000000000000000000000000000000000000000000000000000000");
    EXPECT_DEATH(load(m, "level01\\level.bin", kLevelWindow),
                 "LEVEL01/LEVEL.BIN disc image refused before guest transfer: disc file SHA-256 differs from the "
                 "authenticated retail LEVEL01/LEVEL.BIN module");
}

TEST(VlmDiscDeathTest, AGuestCopyThatDiffersFromTheDiscIsRefused) {
    DiscMachine m;
    // The game's loader changes a byte of the module after the transfer.
    m.script().add(vlmtest::storing(0x80082508, kLevelWindow + 5, 0xEE, 1));
    // Offset 5 in the message is the scripted store's address minus kLevelWindow.
    EXPECT_DEATH(load(m, "level01\\level.bin", kLevelWindow),
                 "LEVEL01/LEVEL.BIN image publication refused: transferred LEVEL01/LEVEL.BIN bytes differ from the "
                 "disc image at offset 5");
}

TEST(VlmDiscDeathTest, TheMemoryScreenRunsOnlyInsideAFieldCall) {
    DiscMachine m;
    // The memory module is loaded into its window first; the call that follows is a plain guest
    // call, not a field-spanning one.
    load(m, "bits\\memory.bin", 0x800D5D20);
    EXPECT_DEATH(vlm::callGuestToReturn(m.core(), {.site = {0x800D9704, 0x8007A9E8}, .owner = "test"}),
                 "memory screen 0x800D9704 entered outside a field-spanning call");
}

}  // namespace
