// Save states of the fixture title's 30 fps variant run through title
// sessions on the record path with in-betweens: the state file it writes,
// and a run continued from a state as the saved run went on, its first
// present the saved picture, nothing blended across the load.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "config/knob_testing.h"
#include "game/runtime/TitleData.h"
#include "keplin/content.h"
#include "present/fixture_30.h"
#include "psx/gpu/device/GpuDevice.h"
#include "psx/host/SingleTitleCatalog.h"
#include "psx/host/TitleAvailabilityProbe.h"
#include "psx/host/TitleSession.h"
#include "psx/state/StateFile.h"
#include "psx/state/state_files.h"
#include "psx/state/state_format.h"
#include "support/available_title.h"
#include "support/files.h"
#include "support/guest_program.h"
#include "support/log_capture.h"
#include "support/null_runtime.h"
#include "support/process_objects.h"

namespace {

using statebytes = std::vector<std::uint8_t>;

std::string hashOf(std::span<const std::uint8_t> bytes) {
    return keplin::content::sha256_hex(keplin::content::sha256(bytes));
}

// What a run shows and holds at one point.
struct Observed {
    std::string ram;
    std::string vram;
    std::uint64_t ticks = 0;
    statebytes picture;

    friend bool operator==(const Observed&, const Observed&) = default;
};

struct FixtureStateTest : ::testing::Test {
    // Boots a main-window session of the variant with 60 fps in-betweens on.
    void boot(bool applyConfiguredState) {
        session.reset();
        process.services.applyConfiguredState = applyConfiguredState;
        session = std::make_unique<psx::host::TitleSession>(
            catalog, availability, psx::host::TitleSession::Role::mainWindow, false, process.services);
        ASSERT_TRUE(session->boot());
        game().mods.fps60 = 1;
    }
    Game& game() { return *session->core().game; }
    std::uint64_t field() { return game().timing.displayField().field; }
    void stepToField(std::uint64_t target) {
        while (field() < target) {
            session->step();
        }
    }
    statebytes picture(const std::string& name) {
        const std::string path = (directory / (name + ".png")).string();
        EXPECT_TRUE(game().render().presentShot(path.c_str()));
        return testsupport::readBytes(path);
    }
    Observed observe(const std::string& name) {
        const std::span<const std::uint16_t> vram = game().core.gpu->vram();
        return {hashOf(game().core.ram),
                hashOf({reinterpret_cast<const std::uint8_t*>(vram.data()), vram.size_bytes()}),
                game().timing.emulatedCpuTicks(), picture(name)};
    }

    // The first field after a load shows the saved picture, with no in-between
    // across the load; at field 240 the run holds and shows what the saved one did.
    void expectLoadedRunGoesOnAsSaved(const statebytes& firstPresent, const Observed& saved, const char* what) {
        SCOPED_TRACE(what);
        const std::size_t shownAtLoad = runtime->watched.shown.size();
        session->step();
        EXPECT_EQ(runtime->watched.shown.size(), shownAtLoad) << "no in-between across the load";
        EXPECT_EQ(picture("loaded-next"), firstPresent);
        stepToField(240);
        EXPECT_EQ(observe("loaded-240"), saved);
    }

    testsupport::ScratchDirectory directory{"orvanta-fixture-state"};
    knobtesting::RuntimeValue card{"ORVANTA_CARD", (directory / "card.mcr").string()};
    knobtesting::RuntimeValue unpaced{"ORVANTA_NOPACE", "1"};
    fixture30::Fixture30Runtime* runtime = new fixture30::Fixture30Runtime;
    psx::host::SingleTitleCatalog catalog{fixture30::kVariant, "scratch/bin",
                                          std::unique_ptr<fixture30::Fixture30Runtime>(runtime)};
    psx::host::TitleAvailability availability =
        testsupport::availableTitle(fixture30::kVariant, "TEST_000.30", "fixture_title_30");
    testsupport::ProcessObjects process;
    std::unique_ptr<psx::host::TitleSession> session;
};

TEST_F(FixtureStateTest, ARunContinuedFromAStateIsTheSavedRun) {
    const std::string path = (directory / "field120.state").string();
    boot(false);
    stepToField(120);
    std::string error;
    testsupport::LogCapture saveLog;
    ASSERT_TRUE(psx::state::saveToFile(session->core(), path, error)) << error;
    const statebytes file = testsupport::readBytes(path);
    const std::uint64_t savedField = field();
    EXPECT_TRUE(saveLog.contains(
        fmt::format("[state] saved {}: {} bytes, 17 sections, field {}", path, file.size(), savedField)));
    const std::size_t shownBeforeStep = runtime->watched.shown.size();
    session->step();
    EXPECT_EQ(runtime->watched.shown.size(), shownBeforeStep + 1) << "the saved run blends into its next frame";
    const statebytes firstPresent = picture("saved-next");
    stepToField(240);
    const Observed saved = observe("saved-240");

    testsupport::LogCapture loadLog;
    {
        knobtesting::RuntimeValue configured("ORVANTA_LOAD_STATE", path);
        boot(true);
    }
    EXPECT_TRUE(loadLog.contains(fmt::format(
        "[state] loaded {}: {} bytes, 17 sections, field {}, 2 invalidation ranges", path, file.size(), savedField)));
    EXPECT_EQ(field(), savedField);
    EXPECT_EQ(game().pad.pressedEdges, 0);
    EXPECT_EQ(game().pad.previous, game().pad.port1);
    expectLoadedRunGoesOnAsSaved(firstPresent, saved, "the configured state");

    // Loaded again into the running machine, as the debug command loads one.
    stepToField(savedField + 6);
    ASSERT_TRUE(psx::state::loadFromFile(session->core(), path, error)) << error;
    expectLoadedRunGoesOnAsSaved(firstPresent, saved, "the state loaded a second time");
}

TEST_F(FixtureStateTest, TheFixturesStateCarriesItsPortAfterTheMachineSections) {
    boot(false);
    stepToField(8);
    std::string error;
    const std::string path = (directory / "fixture.state").string();
    ASSERT_TRUE(psx::state::saveToFile(session->core(), path, error)) << error;
    const statebytes file = testsupport::readBytes(path);
    ASSERT_GE(file.size(), 16u);
    EXPECT_EQ(std::string(file.begin(), file.begin() + 8), "PSXSTATE");
    EXPECT_EQ(statebytes(file.begin() + 8, file.begin() + 16), (statebytes{2, 0, 0, 0, 18, 0, 0, 0}))
        << "version 2; the identity, the machine, the title and the digest";

    psx::state::StateFile::OpenError openError;
    const std::optional<psx::state::StateFile> opened = psx::state::StateFile::open(file, openError);
    ASSERT_TRUE(opened) << openError;
    std::vector<std::string> names{"identity"};
    names.insert(names.end(), psx::state::section::kRequired.begin(), psx::state::section::kRequired.end());
    names.emplace_back("title");
    EXPECT_EQ(opened->names(), names);
    const std::uint32_t resume = game().core.pc();
    const auto title = *opened->titlePayload();
    ASSERT_EQ(title.size(), 9u);
    EXPECT_EQ(title[0], 1);
    EXPECT_EQ(statebytes(title.begin() + 1, title.begin() + 5), (statebytes{1, 0, 0, 0}));
    EXPECT_EQ(title[5] | title[6] << 8 | title[7] << 16 | static_cast<std::uint32_t>(title[8]) << 24, resume)
        << "the driver resumes where the guest stopped at its VSync wait";
    const std::uint32_t patternLength = 1;
    const std::pair<const char*, std::size_t> sizes[] = {
        {"cpu", 217},  {"ram", 2097152}, {"gte", 264},
        {"cdc", 2714}, {"timing", 99},   {"dma", 117},
        {"sio", 42},   {"hle", 49727},   {"card", 131232 + patternLength},
        {"cd", 26},
    };
    for (const auto& [name, size] : sizes) {
        EXPECT_EQ(opened->section(name)->size(), size) << name;
    }
}

// A state names the title that saved it: the fixture's state offered to the
// product is refused before anything is applied, and the product's card
// file stays byte for byte as it was.
TEST_F(FixtureStateTest, TheFixturesStateIsRefusedByTheProductWithItsCardUntouched) {
    boot(false);
    stepToField(8);
    std::string error;
    const std::string path = (directory / "fixture.state").string();
    ASSERT_TRUE(psx::state::saveToFile(session->core(), path, error)) << error;
    session.reset();

    const std::filesystem::path productCard = directory / "velmora.mcr";
    knobtesting::RuntimeValue productCardKnob{"ORVANTA_CARD", productCard.string()};
    testsupport::NullRuntime productRuntime;
    Game product(productRuntime);
    product.title = &vlm::kTitleIdentity;
    Memcard::Frame frame{};
    frame.fill(0x5A);
    ASSERT_TRUE(product.memcard.writeFrame(300, frame));
    const statebytes card = testsupport::readBytes(productCard);
    const std::string ramBefore = hashOf(product.core.ram);

    EXPECT_FALSE(psx::state::loadFromFile(product.core, path, error));
    EXPECT_EQ(error, "state " + path + " was saved by Fixture 30 (TEST_000.30), not Velmora (SLUS_905.17)");
    EXPECT_EQ(testsupport::readBytes(productCard), card);
    EXPECT_EQ(hashOf(product.core.ram), ramBefore);
}

// The title pins no digest, so two releases of its serial both boot: a state
// names the executable its session booted, and another executable's session
// refuses it, naming both, with its card file as it was.
TEST_F(FixtureStateTest, AStateOfAnotherExecutableOfTheTitleIsRefusedNamingBothDigestsWithTheCardUntouched) {
    boot(false);
    stepToField(8);
    std::string error;
    const std::string path = (directory / "fixture.state").string();
    ASSERT_TRUE(psx::state::saveToFile(session->core(), path, error)) << error;
    const std::string saved = hashOf(availability.bytes);

    availability.bytes.back() ^= 0x01;  // in the text's padding: the same code, another digest
    boot(false);
    Memcard::Frame frame{};
    frame.fill(0x5A);
    ASSERT_TRUE(game().memcard.writeFrame(300, frame));
    const statebytes card = testsupport::readBytes(directory / "card.mcr");
    const std::string ramBefore = hashOf(game().core.ram);
    EXPECT_FALSE(psx::state::loadFromFile(session->core(), path, error));
    EXPECT_EQ(error, "state " + path + " was saved by Fixture 30 (TEST_000.30) from the executable of SHA-256 " +
                         saved + ", and this run booted the one of SHA-256 " + hashOf(availability.bytes));
    EXPECT_EQ(testsupport::readBytes(directory / "card.mcr"), card);
    EXPECT_EQ(hashOf(game().core.ram), ramBefore);

    availability.bytes.back() ^= 0x01;
    boot(false);
    EXPECT_TRUE(psx::state::loadFromFile(session->core(), path, error)) << error;
}

}  // namespace
