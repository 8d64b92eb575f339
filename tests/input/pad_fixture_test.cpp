// The pad fixture (guest/pad_fixture.c) through the title session: its
// runtime delivers controller 1 into the guest's fixed buffers and answers
// the guest's mode word as its input phase, and its driver services the pad
// before each frame, as a title's driver does. A booted machine claims a
// window, which this machine's Vulkan only offers on an X server: the
// binary runs under a private Xvfb.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <vector>

#include "config/knob_testing.h"
#include "psx/core/Core.h"
#include "psx/diag/FieldDigest.h"
#include "psx/game/Crt0Boot.h"
#include "psx/game/Game.h"
#include "psx/game/GameRuntime.h"
#include "psx/game/TitleDebugMenu.h"
#include "psx/gpu/device/GpuDevice.h"
#include "psx/hle/StockVSync.h"
#include "psx/host/SingleTitleCatalog.h"
#include "psx/host/TitleAvailabilityProbe.h"
#include "psx/host/TitleSession.h"
#include "psx/input/PadRecording.h"
#include "psx/input/StockPadBuffers.h"
#include "support/available_title.h"
#include "support/files.h"
#include "support/fixture_runtime.h"
#include "support/guest_program.h"
#include "support/process_objects.h"

namespace {

using knobtesting::RuntimeValue;
namespace fs = std::filesystem;

// Shared with the guest.
constexpr std::uint32_t kPort1Buffer = 0x80100000;
constexpr std::uint32_t kPort2Buffer = 0x80100100;
constexpr std::uint32_t kModeWord = 0x80100200;

constexpr psx::host::TitleIdentity kPadFixture{
    .displayName = "Pad fixture",
    .serial = "TEST_000.40",
    .slug = "padfixture",
    .sha256 = {},
    .entry = testsupport::kFixtureTitle.entry,
    .bootFile = "TEST_000.40",
};

// Services the pad, then runs the guest's frame as the fixture's driver does.
class PadDriver final : public psx::game::FrameDriver {
public:
    void stepFrame(Core& core, std::uint32_t frame) override {
        core.game->pad.serviceFrame();
        frames.stepFrame(core, frame);
    }

private:
    testsupport::FixtureDriver frames{0};
};

class PadFixtureRuntime final : public psx::game::GameRuntime {
public:
    void registerOverrides(Game& game) override { vsync.bind(game.platformHle); }
    void startProgram(Core& core) override { psx::game::Crt0Boot{kPadFixture.entry}.run(core); }
    std::unique_ptr<psx::game::FrameDriver> createFrameDriver(Game&) override { return std::make_unique<PadDriver>(); }
    void deliverPad(Core& core, const psx::input::PadDelivery& delivery) override { buffers.deliver(core, delivery); }
    int inputPhase(Core& core) const override { return static_cast<int>(core.mem_r32(kModeWord)); }
    const psx::game::TitleDebugMenu& debugMenu() const override { return menu; }

private:
    psx::hle::StockVSync vsync{.routine = testsupport::kFixtureVSync};
    psx::input::StockPadBuffers buffers{kPort1Buffer, kPort2Buffer, 0, 0};
    psx::game::TitleDebugMenu menu;
};

struct Hashes {
    std::uint64_t ram;
    std::uint64_t vram;
    bool operator==(const Hashes&) const = default;
};

// Steps the fixture's session for the fields, hashing RAM and VRAM after
// every 60th. A run that only compares the machine draws no pictures.
std::vector<Hashes> runFixture(unsigned fields, bool pictures = false) {
    psx::host::SingleTitleCatalog catalog{kPadFixture, "scratch/bin", std::make_unique<PadFixtureRuntime>()};
    const psx::host::TitleAvailability availability =
        testsupport::availableTitle(kPadFixture, "TEST_000.40", "pad_fixture");
    testsupport::ProcessObjects process;
    psx::host::TitleSession session(catalog, availability, psx::host::TitleSession::Role::mainWindow, false,
                                    process.services);
    EXPECT_TRUE(session.boot());
    if (!pictures) {
        process.device.disablePresentation();
    }
    std::vector<Hashes> hashes;
    for (unsigned field = 1; field <= fields && session.end() == psx::host::TitleSession::EndReason::none; ++field) {
        session.step();
        if (field % 60 == 0) {
            Core& core = session.core();
            const std::span<const std::uint16_t> vram = core.gpu->vram();
            hashes.push_back({psx::diag::FieldDigest::hashWords(core.ram),
                              psx::diag::FieldDigest::hashWords(
                                  {reinterpret_cast<const unsigned char*>(vram.data()), vram.size_bytes()})});
        }
    }
    EXPECT_EQ(session.steps(), fields);
    return hashes;
}

class PadFixture : public ::testing::Test {
protected:
    PadFixture() { fs::current_path(dir.path()); }
    ~PadFixture() override { fs::current_path(home); }

    fs::path home = fs::current_path();
    testsupport::ScratchDirectory dir{"pad-fixture"};
    RuntimeValue unpaced{"ORVANTA_NOPACE", "1"};
};

TEST_F(PadFixture, AReplayFromBootIsTheRecordedRun) {
    constexpr unsigned kFields = 600;
    std::vector<Hashes> recorded;
    {
        RuntimeValue record("ORVANTA_PAD_RECORD", "recorded.pad");
        RuntimeValue start("ORVANTA_FORCE_BUTTONS", "FFD7");  // Start and right, 8 frames of every 32
        recorded = runFixture(kFields);
    }
    const psx::input::DecodedPadRecording recording =
        psx::input::PadRecording::decode(testsupport::readBytes("recorded.pad"));
    ASSERT_TRUE(recording.recording) << recording.fault;
    EXPECT_EQ(recording.recording->totalFrames(), kFields);
    EXPECT_TRUE(recording.recording->keyed());
    EXPECT_GT(recording.recording->segments().size(), 10u) << "each Start press changes the phase";

    std::vector<Hashes> replayed;
    {
        RuntimeValue replay("ORVANTA_PAD_REPLAY", "recorded.pad");
        replayed = runFixture(kFields);
    }
    ASSERT_EQ(recorded.size(), kFields / 60);
    EXPECT_EQ(replayed, recorded);

    const std::vector<Hashes> idle = runFixture(kFields);
    EXPECT_NE(idle.back(), recorded.back()) << "without input the run differs";
}

TEST_F(PadFixture, AShownWindowRecordsTheDefaultSession) {
    RuntimeValue shown("ORVANTA_SHOW_WINDOW", "1");
    runFixture(3, true);
    const psx::input::DecodedPadRecording recording =
        psx::input::PadRecording::decode(testsupport::readBytes("scratch/bin/pad_session.pad"));
    ASSERT_TRUE(recording.recording) << recording.fault;
    EXPECT_EQ(recording.recording->totalFrames(), 3u);
    EXPECT_EQ(recording.recording->card().kind, psx::input::CardIdentity::kSha256);
}

}  // namespace
