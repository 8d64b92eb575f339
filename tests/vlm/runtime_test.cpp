/*
 * Checks what the title runtime answers through its interface on a fresh StubMachine: identity and
 * presentation queries, the single packet-pool range, the overrides and libraries that
 * registration installs, where pad records land in guest memory, and the native-state port. It
 * also pins that the stub's identity agrees with the title's layout fields, and that a replay
 * frame exists only while the title's own FrameDriver is in place.
 */
#include <gtest/gtest.h>

#include <array>

#include "game/runtime/TitleData.h"
#include "psx/platform/BlobReader.h"
#include "psx/platform/BlobWriter.h"
#include "psx/state/NativeStatePort.h"
#include "vlm/stub_machine.h"
#include "vlm_stub_identity.h"

namespace {

using vlmtest::kMapped;
using vlmtest::runtime;
using vlmtest::StubMachine;

TEST(VlmRuntime, AnswersTheTitleInterface) {
    StubMachine m;
    Core& core = m.core();
    EXPECT_TRUE(runtime().interpolates());
    EXPECT_EQ(std::string(runtime().hostIdentity()->cardPath), "saves/velmora.mcr");
    EXPECT_NE(runtime().guestWidescreenProjection(), nullptr);
    EXPECT_EQ(&runtime().debugMenu(), &runtime().debugMenu());

    const auto pool = runtime().packetPool(core);
    ASSERT_TRUE(pool);
    ASSERT_EQ(pool->count, 1u);
    EXPECT_EQ(pool->begin[0], 0x801BBFECu);
    // One range of 2 * 0x214F4 = 0x429E8 bytes from 0x801BBFEC, ending at 0x801FE9D4.
    EXPECT_EQ(pool->end[0], 0x801BBFECu + 2 * 0x214F4u);

    EXPECT_NE(dynamic_cast<vlm::Session*>(m.game->titleState.get()), nullptr);
    EXPECT_NE(dynamic_cast<vlm::FrameDriver*>(m.game->frameDriver.get()), nullptr);
    // No resident pass has ended: the first sealed frame is a cut.
    EXPECT_TRUE(runtime().sealedFrameIsCut(core));
}

TEST(VlmRuntime, TheStubIsTheTitleItsIdentitySelects) {
    const psx::host::TitleIdentity& stub = vlmstub::kStubTitle;
    const psx::host::TitleIdentity& title = vlm::kTitleIdentity;
    EXPECT_EQ(stub.executableSize, title.executableSize);
    EXPECT_EQ(stub.entry, title.entry);
    EXPECT_EQ(stub.globalPointer, title.globalPointer);
    EXPECT_EQ(stub.textAddress, title.textAddress);
    EXPECT_EQ(stub.textSize, title.textSize);
    EXPECT_EQ(stub.stackAddress, title.stackAddress);
    EXPECT_EQ(stub.stackOffset, title.stackOffset);
    EXPECT_EQ(std::string(title.sha256), "") << "an unpinned digest selects the stub";
}

TEST(VlmRuntime, RegistrationBindsTheLibrariesAndInstallsTheOverrides) {
    StubMachine m;
    Core& core = m.core();
    const auto installed = [&](std::uint32_t address) {
        return core.nativeDispatcher().isInstalled({*core.imageCatalog().resolve(address), address});
    };
    // The list includes the three routines pad_test drives natively: 0x8003EEF0, 0x8003EF78 and
    // 0x8003AC58.
    for (const std::uint32_t address : {0x8003A218u, 0x80039D9Cu, 0x8003A838u, 0x8003FA68u, 0x8003EEF0u, 0x8003EF78u,
                                        0x8003AC58u, 0x80065CD0u, 0x80068E2Cu}) {
        EXPECT_TRUE(installed(address)) << std::hex << address;
    }
    EXPECT_FALSE(installed(0x8007C278)) << "armed per level start only";
    EXPECT_NE(m.game->platformHle.libgpu, nullptr);
    EXPECT_NE(m.game->hle.stockDmaCallbacks, nullptr);
}

TEST(VlmRuntime, PadRecordsGoToTheGamesReceiveBuffers) {
    StubMachine m;
    Core& core = m.core();
    // Port 2's four buffer bytes are prefilled with 0xAA, so the test can see which of them a
    // delivery writes.
    for (std::uint32_t address = 0x800CF8C8; address < 0x800CF8CC; ++address) {
        core.mem_w8(address, 0xAA, kMapped);
    }
    runtime().deliverPad(core, psx::input::PadDelivery::of(0xFFFE, 0x1234, false));
    // Read as a little-endian word, 0xFFFE4100 is status 0x00, then 0x41, then buttons 0xFFFE, the
    // same layout pad_test's deliver writes.
    EXPECT_EQ(core.mem_r32(0x800CF8A0), 0xFFFE4100u);
    // An empty port 2 leaves only its status byte.
    EXPECT_EQ(core.mem_r32(0x800CF8C8), 0xAAAAAAFFu);

    // With the last argument true, port 2 gets a full record, and 0x12344100 carries its buttons
    // 0x1234.
    runtime().deliverPad(core, psx::input::PadDelivery::of(0xFFFF, 0x1234, true));
    EXPECT_EQ(core.mem_r32(0x800CF8C8), 0x12344100u);
}

TEST(VlmRuntime, TheNativeStateIsAnEmptyPortOfVersionOne) {
    StubMachine m;
    psx::state::NativeStatePort* port = runtime().nativeState(m.core());
    ASSERT_NE(port, nullptr);
    EXPECT_EQ(std::string(port->sectionName()), "vlm");
    EXPECT_EQ(port->version(), 1u);
    std::string error;
    psx::platform::BlobWriter writer;
    // The port carries no data: save writes no bytes, and load accepts an empty blob and leaves
    // the error text empty.
    EXPECT_TRUE(port->save(writer, error));
    EXPECT_TRUE(writer.take().empty());
    const std::vector<std::uint8_t> nothing;
    psx::platform::BlobReader reader(nothing);
    EXPECT_TRUE(port->load(reader, error));
    EXPECT_EQ(error, "");
}

// A frame driver the title did not make.
struct ForeignDriver final : psx::game::FrameDriver {
    void stepFrame(Core&, std::uint32_t) override {}
};

TEST(VlmRuntime, WithoutTheTitlesFrameDriverThereIsNoReplayFrame) {
    StubMachine m;
    Core& core = m.core();
    // A missing driver and a driver of another type both give no replay frame.
    m.game->frameDriver.reset();
    EXPECT_EQ(runtime().replayFrame(core), nullptr);
    m.game->frameDriver = std::make_unique<ForeignDriver>();
    EXPECT_EQ(runtime().replayFrame(core), nullptr);
    runtime().nativeState(core)->restored(core);  // nothing to forget
}

}  // namespace
