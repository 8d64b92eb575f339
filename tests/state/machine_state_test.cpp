// Capture and restore of a whole machine: the section table, what is refused
// before any reader runs, the undo of a refused load, the title's port, and
// the file entry points with the configured state.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>

#include "config/knob_testing.h"
#include "psx/core/Core.h"
#include "psx/frame/Timing.h"
#include "psx/gpu/device/GpuDevice.h"
#include "psx/host/TitleIdentity.h"
#include "psx/platform/BlobWriter.h"
#include "psx/state/ConfiguredState.h"
#include "psx/state/state_files.h"
#include "psx/state/state_format.h"
#include "state_machine.h"
#include "support/files.h"
#include "support/log_capture.h"

namespace {

using statetest::Bytes;
using statetest::StateMachine;

// RAM offset the tests overwrite through markRam; a refused load must leave the byte as the test
// set it, which shows up in ramHash.
constexpr std::uint32_t kMarker = 0x1000;

// Pins a digest and a serial of its own; a capture taken while game->title points here names a
// title that a machine running none must refuse.
constexpr psx::host::TitleIdentity kOtherTitle{
    .displayName = "Other",
    .serial = "TEST_000.09",
    .slug = "other",
    .sha256 = "0909090909090909090909090909090909090909090909090909090909090909",
    .bootFile = {},
};

// A title that pins no executable digest, as the product's does not: its
// states name the executable each machine booted.
constexpr psx::host::TitleIdentity kUnpinnedTitle{
    .displayName = "Unpinned",
    .serial = "TEST_000.08",
    .slug = "unpinned",
    .sha256 = {},
    .bootFile = {},
};

// An identity section naming a title by these texts, as a file may hold them.
Bytes identityPayload(std::string_view name, std::string_view serial, std::string_view sha256) {
    // Layout byte 1, then the three texts as blobs; with three empty texts this gives the 13-byte
    // section a titleless capture holds: the layout byte and twelve zero bytes.
    psx::platform::BlobWriter writer;
    writer.u8(1);
    for (const std::string_view text : {name, serial, sha256}) {
        writer.blob({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
    }
    // Callers compare this with a captured identity section or put it in place of one.
    return writer.take();
}

// Where the card image of a file's card section starts: after its layout byte and length.
std::size_t cardImageOffset(const Bytes& file) {
    // The card payload is looked up in the whole file to find where it sits.
    const Bytes payload = statetest::sectionOf(file, "card");
    const auto found = std::search(file.begin(), file.end(), payload.begin(), payload.end());
    EXPECT_NE(found, file.end());
    // Skips 5 bytes, the layout byte and length named above, so the offset lands on the first byte
    // of the card image; a file without the payload fails the expectation.
    return static_cast<std::size_t>(found - file.begin()) + 5;
}

// Each test gets a fresh StateMachine, so captures, restores, the card path and the runtime's
// counters start from one booted machine.
struct MachineStateTest : StateMachine, ::testing::Test {
    void markRam(std::uint8_t value) { core().ram[kMarker] = value; }
};

// With no title the file holds the identity followed by the required sections, 16 in all, as the
// save log reports; only the sizes listed are checked. The card size carries one extra byte for a
// one-byte scan pattern, as in the fixture's own state.
TEST_F(MachineStateTest, ACaptureHoldsTheIdentityAndTheFifteenSectionsInOrderAtTheirSizes) {
    const Bytes file = capture();
    psx::state::StateFile::OpenError error;
    const std::optional<psx::state::StateFile> opened = psx::state::StateFile::open(file, error);
    ASSERT_TRUE(opened) << error;
    std::vector<std::string> names{"identity"};
    names.insert(names.end(), psx::state::section::kRequired.begin(), psx::state::section::kRequired.end());
    EXPECT_EQ(opened->names(), names);
    EXPECT_EQ(statetest::sectionOf(file, "identity"), Bytes({1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}))
        << "a machine that booted no title names none";
    const std::pair<const char*, std::size_t> sizes[] = {
        {"cpu", 217},   {"ram", 2097152}, {"scratchpad", 1024}, {"gte", 264},         {"cdc", 2714},
        {"timing", 99}, {"dma", 117},     {"hle", 49727},       {"card", 131232 + 1}, {"cd", 26},
    };
    for (const auto& [name, size] : sizes) {
        EXPECT_EQ(opened->section(name)->size(), size) << name;
    }
    // The card file exists once capture returns, though nothing touched the card before.
    EXPECT_TRUE(std::filesystem::exists(cardPath)) << "a capture before any card access creates the card";
}

// Every value set here must come back through its own section; the second capture must match the
// first byte for byte.
TEST_F(MachineStateTest, AMachineRestoredFromItsCaptureCapturesTheSameBytes) {
    core().registers[8] = 0x12345678;
    core().cop0[12] = 0x401;
    core().scratchpad[3] = 0x5A;
    game->hle.events[2] = {1, 1, 1, 0xF0000011, 4, 0x2000, 0x80012340};
    game->hle.interruptsEnabled = 0;
    game->cdController.issueCommand(0x01);
    game->memcard.restoreScanCursor("BASLUS-*", 4);
    game->cd.stockLba = 1234;
    markRam(0xA5);
    const std::string hash = ramHash();
    const Bytes saved = capture();

    // Each value is changed, and the clock moved three fields, so a restore that skipped any of
    // them would fail the comparison below.
    core().registers[8] = 0;
    core().scratchpad[3] = 0;
    game->hle.events[2] = {};
    game->hle.interruptsEnabled = 1;
    game->cd.stockLba = -1;
    markRam(0x11);
    ASSERT_TRUE(game->timing.advanceDisplayFields({3, 1}, psx::frame::kNtscFieldRate.milliHz()));

    EXPECT_EQ(restore(saved), "");
    EXPECT_EQ(ramHash(), hash);
    EXPECT_EQ(game->hle.interruptsEnabled, 0u) << "a state taken in a critical section stays in it";
    EXPECT_EQ(game->hle.events[2].fired, 1u) << "a ready event stays ready without a new delivery";
    // Restoring then capturing gives back the exact bytes, timing section included, despite the
    // three fields advanced after the save.
    EXPECT_EQ(capture(), saved);
    EXPECT_EQ(runtime.source.forgets, 1) << "the in-betweens of the abandoned run are forgotten";
}

// Puts 7 at offset 5 of the cpu payload and sets a native function in progress; after the restore
// r0 reads 0 and nativeFunction is cleared, whatever the file held.
TEST_F(MachineStateTest, TheCpuSectionForcesR0AndClearsTheNativeOverrideInProgress) {
    const Bytes file =
        statetest::withSection(capture(), "cpu", [](Bytes& payload) { statetest::putU32(payload, 5, 7); });
    core().nativeFunction = 0x80010000;
    EXPECT_EQ(restore(file), "");
    EXPECT_EQ(core().gpr(0), 0u);
    EXPECT_EQ(core().nativeFunction, 0u);
}

// Each malformed or mismatched file is refused with its exact message, and RAM and the card file
// are left as they were. The port's restoredCalls and the source's forgets staying 0 show that no
// reader ran and no in-betweens were dropped.
TEST_F(MachineStateTest, ChecksThatNeedNoMachineComeBeforeAnyReader) {
    runtime.withPort = true;
    const Bytes withTitle = capture();
    runtime.withPort = false;
    const Bytes without = capture();
    // Applies an edit to the title section of the titled capture only.
    auto titled = [&](std::function<void(Bytes&)> edit) { return statetest::withSection(withTitle, "title", edit); };
    // Drops the timing section from the 17-section titled capture, which leaves 16, the count the
    // refusal message gives.
    const Bytes noTiming =
        statetest::rebuilt(withTitle, [](const std::string& name, Bytes&) { return name != "timing"; });
    const Bytes noIdentity =
        statetest::rebuilt(withTitle, [](const std::string& name, Bytes&) { return name != "identity"; });
    // The title is set back to null right after, so every case is restored into a machine running
    // no title.
    game->title = &kOtherTitle;
    const Bytes ofAnotherTitle = capture();
    game->title = nullptr;
    // Texts that would clear a terminal and forge a log line of their own.
    const Bytes forged = statetest::withSection(withTitle, "identity", [](Bytes& p) {
        // The message must show the control bytes escaped (\x1b, \n, \r, \x9b), so the file's
        // texts cannot clear a terminal or start a fake log line.
        p = identityPayload("Evil\x1B[2J\n[2024-01-01T00:00:00.000Z] [state] loaded", "TEST\r\x9B", "\xFF");
    });
    // A byte of the card changed after the save, the digest left as it was.
    Bytes flipped = withTitle;
    // Lands 700 * 128 bytes into the card image; the digest still covers the old byte, so the load
    // is refused as damaged.
    flipped[cardImageOffset(withTitle) + 700 * 128] ^= 0x01;

    // port sets runtime.withPort for the restore, so each file meets a title that does or does not
    // declare native state.
    struct Case {
        const char* what;
        bool port;
        Bytes file;
        std::string error;
    };
    // The last three cases edit the title payload: byte 0 is its envelope, and a cleared payload
    // reads as envelope 0; the u32 at offset 1 is the port's version.
    const Case cases[] = {
        {"a port and no title section", true, without,
         "this title owns native state (section 'probe' version 1) and this file carries no title section; loading it "
         "would desync on the first field"},
        {"a title section and no port", false, withTitle,
         "this file carries a title state section and this title declares none (GameRuntime::nativeState(Core &) "
         "returns null); loading it would resume a guest whose native owners are at their power-on values"},
        {"no timing", true, noTiming,
         "the file carries 16 sections and none of them is 'timing', which this machine needs"},
        {"no identity", true, noIdentity, "the file does not name the title that saved it (no identity section)"},
        {"identity layout 2", true, statetest::withSection(withTitle, "identity", [](Bytes& p) { p[0] = 2; }),
         "identity section layout 2, this build writes 1"},
        {"another title", true, ofAnotherTitle,
         "this state was saved by Other (TEST_000.09), not a machine running no title"},
        {"forged title texts", true, forged,
         "this state was saved by Evil\\x1b[2J\\n[2024-01-01T00:00:00.000Z] [state] loaded (TEST\\r\\x9b), not a "
         "machine running no title"},
        {"a flipped card byte", true, flipped,
         "the digest does not match the file's sections: it was changed or damaged after it was saved"},
        {"envelope 2", true, titled([](Bytes& p) { p[0] = 2; }),
         "the title section envelope is 2, this build writes 1"},
        {"empty title payload", true, titled([](Bytes& p) { p.clear(); }),
         "the title section envelope is 0, this build writes 1"},
        {"version 2", true, titled([](Bytes& p) { statetest::putU32(p, 1, 2); }),
         "the file's title state is section 'probe' version 2; this title writes version 1"},
    };
    // The marker and card frame 700 change after every capture above, so a load that replaced RAM
    // or the card would show in the hash or the file bytes.
    markRam(0x77);
    Memcard::Frame frame{};
    frame.fill(0x3C);
    ASSERT_TRUE(game->memcard.writeFrame(700, frame));
    const std::string hash = ramHash();
    const Bytes card = cardFile();
    for (const Case& c : cases) {
        runtime.withPort = c.port;
        EXPECT_EQ(restore(c.file), c.error) << c.what;
        EXPECT_EQ(ramHash(), hash) << c.what;
        EXPECT_EQ(cardFile(), card) << c.what;
    }
    EXPECT_EQ(runtime.port.restoredCalls, 0);
    EXPECT_EQ(runtime.source.forgets, 0);
}

// Another release or rip of the title's serial holds other code at the
// addresses a state resumes; a state that names no executable (saved before
// states named one) cannot be told from such a state. Both are refused
// before any reader runs, naming the digests, the card file as it was.
TEST_F(MachineStateTest, AStateOfAnotherExecutableOfTheTitleOrOfNoneNamedIsRefusedNamingTheDigests) {
    // Three captures differ only in executableSha256: another digest, none, and the one the
    // machine is left with, which every restore below is checked against.
    const std::string booted(64, 'b');
    const std::string other(64, 'a');
    game->title = &kUnpinnedTitle;
    game->executableSha256 = other;
    const Bytes ofAnother = capture();
    game->executableSha256.clear();
    const Bytes ofNone = capture();
    game->executableSha256 = booted;
    const Bytes ofThis = capture();
    // With an unpinned title, the identity's third text is the booted executable's digest, and it
    // is empty when none was recorded.
    EXPECT_EQ(statetest::sectionOf(ofThis, "identity"), identityPayload("Unpinned", "TEST_000.08", booted));
    EXPECT_EQ(statetest::sectionOf(ofNone, "identity"), identityPayload("Unpinned", "TEST_000.08", ""));

    markRam(0x31);
    Memcard::Frame frame{};
    frame.fill(0x6B);
    ASSERT_TRUE(game->memcard.writeFrame(700, frame));
    const Bytes card = cardFile();
    const std::string hash = ramHash();
    // A state naming no executable is refused too, and its message adds why it cannot be told
    // apart from another executable's.
    const std::pair<const Bytes*, std::string> refused[] = {
        {&ofAnother, "this state was saved by Unpinned (TEST_000.08) from the executable of SHA-256 " + other +
                         ", and this run booted the one of SHA-256 " + booted},
        {&ofNone,
         "this state was saved by Unpinned (TEST_000.08) from the executable of SHA-256 (none recorded), and "
         "this run booted the one of SHA-256 " +
             booted + "; a state saved before states named their executable cannot be told from another's"},
    };
    for (const auto& [file, error] : refused) {
        EXPECT_EQ(restore(*file), error);
        EXPECT_EQ(cardFile(), card);
        EXPECT_EQ(ramHash(), hash);
    }
    // Only the state of the booted digest loads.
    EXPECT_EQ(restore(ofThis), "") << "the executable that saved it loads it";
}

// The title section wraps the port's bytes in an envelope, and the port can refuse on load and on
// save.
TEST_F(MachineStateTest, TheTitlePortRidesInItsEnvelopeAndCanRefuseEitherWay) {
    runtime.withPort = true;
    const Bytes file = capture();
    // Envelope 1, version 1 as a little-endian u32, then the port's word 0x600DF00D as
    // little-endian bytes 0D F0 0D 60.
    EXPECT_EQ(statetest::sectionOf(file, "title"), (Bytes{1, 1, 0, 0, 0, 0x0D, 0xF0, 0x0D, 0x60}));

    // Cleared so that a word of 0x600DF00D after the restore can only come from the file.
    runtime.port.word = 0;
    EXPECT_EQ(restore(file), "");
    EXPECT_EQ(runtime.port.word, 0x600DF00Du);
    EXPECT_EQ(runtime.port.restoredCalls, 1);

    // The marker is set after the last good restore; still reading 0x42 after the refusal shows
    // RAM was not replaced.
    runtime.port.refuseLoad = true;
    markRam(0x42);
    EXPECT_EQ(restore(file), "the title's native state refused to load: the probe cannot take it");
    EXPECT_EQ(core().ram[kMarker], 0x42);

    // MachineState is built straight from the game's parts so the port's save refusal reaches the
    // caller as a failed capture.
    runtime.port.refuseSave = true;
    std::string error;
    EXPECT_FALSE(psx::state::MachineState(game->stateParts).capture(error));
    EXPECT_EQ(error, "the title's native state refused to save: the probe is mid-frame");
}

// A refused load never replaced the card file, not even for a moment: a
// kill during the load would otherwise leave the refused state's card. The
// witness is a second name of the card file as it stood, so a file renamed
// over the card cannot reuse its inode.
TEST_F(MachineStateTest, ALoadRefusedByASectionReadAfterTheCardsNeverTouchesTheCardFile) {
    // Captured before frame 700 is written, so the saved card differs from the live one.
    const Bytes saved = capture();
    Memcard::Frame frame{};
    frame.fill(0xC3);
    ASSERT_TRUE(game->memcard.writeFrame(700, frame));
    markRam(0x99);
    const Bytes card = cardFile();
    const std::string hash = ramHash();
    ASSERT_NE(card, statetest::sectionOf(saved, "card")) << "the refused state carries another card";
    const std::filesystem::path witness = directory / "card-as-it-stood.mcr";
    // std::filesystem::equivalent stays true only while cardPath names this same file.
    std::filesystem::create_hard_link(cardPath, witness);

    // Each case puts an unknown layout byte into one section; the message quotes the layout this
    // build writes, read from that section's first byte in the good capture.
    const std::pair<const char*, std::uint8_t> layouts[] = {{"sio", 9}, {"gpu", 11}, {"cpu", 5}};
    for (const auto& [section, layout] : layouts) {
        const Bytes refused = statetest::withSection(saved, section, [&](Bytes& payload) { payload[0] = layout; });
        EXPECT_EQ(restore(refused), fmt::format("{} section layout {}, this build writes {}", section, layout,
                                                statetest::sectionOf(saved, section)[0]));
        EXPECT_TRUE(std::filesystem::equivalent(cardPath, witness)) << section << ": the card file was replaced";
        EXPECT_EQ(cardFile(), card) << section;
        EXPECT_EQ(ramHash(), hash) << section;
    }
}

// Timing's now holds ticks shifted left 32 bits, so now becomes 0x1'2345'6789 ticks
// (4,886,718,345), past 2^32 (4,294,967,296).
TEST_F(MachineStateTest, AClockPastTwoToTheThirtyTwoTicksRoundTripsWithTheCdcDeadlineAsFarAhead) {
    psx::frame::Timing::ClockSnapshot clock = game->timing.clockSnapshot();
    clock.now = psx::frame::u128{0x1'2345'6789} << 32;
    clock.boundary = clock.now;
    game->timing.restoreClockSnapshot(clock);
    // The command gives the CD controller a deadline; its distance ahead of now must survive the
    // round trip into a second machine.
    game->cdController.issueCommand(0x01);
    psx::frame::CpuTicks deadline = 0;
    ASSERT_TRUE(game->cdController.nextDeadlineTicks(deadline));
    const psx::frame::CpuTicks ahead = deadline - game->timing.emulatedCpuTicks();
    const Bytes file = capture();

    StateMachine other;
    EXPECT_EQ(other.restore(file), "");
    EXPECT_EQ(other.game->timing.emulatedCpuTicks(), 0x1'2345'6789u);
    ASSERT_TRUE(other.game->cdController.nextDeadlineTicks(deadline));
    // A deadline cut to 32 bits would change this distance, so equal distances show the full width
    // was stored.
    EXPECT_EQ(deadline - other.game->timing.emulatedCpuTicks(), ahead);
}

// The device's video timing catches up only when the guest reads its status
// or writes GP1, so a capture many fields after the last one still holds a
// clock a load can use; a clock ahead of the machine's, or one whose catch-up
// would outrun a field, is refused before anything is replaced.
TEST_F(MachineStateTest, AGpuClockAheadOfTheMachinesOrMoreThanAFieldBehindIsRefused) {
    (void)core().gpu->status(game->timing.emulatedCpuTicks());
    // The status read happens before the 240 fields, so the device clock lags far behind until
    // capture catches it up.
    ASSERT_TRUE(game->timing.advanceDisplayFields({240, 1}, psx::frame::kNtscFieldRate.milliHz()));
    const psx::frame::CpuTicks machine = game->timing.emulatedCpuTicks();
    const Bytes saved = capture();
    EXPECT_EQ(core().gpu->clockTicks(), machine) << "the capture brings the device to the machine's time";
    EXPECT_EQ(restore(saved), "");

    const Bytes gpu = statetest::sectionOf(saved, "gpu");
    // Bytes 1 to 4 of the gpu payload are a little-endian length; the clock starts 6 bytes past
    // that value and is written as two u32 words, low then high.
    const std::size_t clockAt = 6 + (gpu[1] | gpu[2] << 8 | gpu[3] << 16 | static_cast<std::size_t>(gpu[4]) << 24);
    const auto withGpuClock = [&](std::uint64_t clock) {
        return statetest::withSection(saved, "gpu", [&](Bytes& payload) {
            statetest::putU32(payload, clockAt, static_cast<std::uint32_t>(clock));
            statetest::putU32(payload, clockAt + 4, static_cast<std::uint32_t>(clock >> 32));
        });
    };
    // The most a state may hold the GPU clock behind the machine's, as the refusal messages give
    // it.
    constexpr psx::frame::CpuTicks kField = 680'834;
    // One tick ahead, one tick more than a field behind, and a clock of 0, which lags by the whole
    // machine clock; all are refused.
    const std::pair<std::uint64_t, std::string> refused[] = {
        {machine + 1,
         fmt::format("gpu section: the GPU clock {} is ahead of the machine's clock {}", machine + 1, machine)},
        {machine - kField - 1, fmt::format("gpu section: the GPU clock {} is {} ticks behind the machine's clock {}; a "
                                           "state holds it at most {} (a field) behind",
                                           machine - kField - 1, kField + 1, machine, kField)},
        {0, fmt::format("gpu section: the GPU clock 0 is {0} ticks behind the machine's clock {0}; a state holds it at "
                        "most {1} (a field) behind",
                        machine, kField)},
    };
    markRam(0x5C);
    const std::string hash = ramHash();
    for (const auto& [clock, error] : refused) {
        EXPECT_EQ(restore(withGpuClock(clock)), error) << clock;
        // A refusal leaves the device clock, the machine clock and RAM as they stood.
        EXPECT_EQ(core().gpu->clockTicks(), machine) << clock;
        EXPECT_EQ(game->timing.emulatedCpuTicks(), machine) << clock;
        EXPECT_EQ(ramHash(), hash) << clock;
    }
    // Exactly one field behind is the boundary and loads, and the device keeps that older clock.
    EXPECT_EQ(restore(withGpuClock(machine - kField)), "") << "a field behind is a clock a status read catches up";
    EXPECT_EQ(core().gpu->clockTicks(), machine - kField);
}

TEST_F(MachineStateTest, AfterTheSioLoadThePadSeesNoEdgeForAButtonTheStateHeld) {
    // Clearing bit 0x40 marks the button held; the restore must make previous equal port1 and zero
    // both edge masks, so a held button does not read as a fresh press.
    game->pad.port1 = 0xFFBF;  // cross held, active low
    const Bytes file = capture();
    game->pad.port1 = 0xFFFF;
    game->pad.previous = 0xFFFF;
    game->pad.pressedEdges = 0x40;
    game->pad.releasedEdges = 0x10;
    EXPECT_EQ(restore(file), "");
    EXPECT_EQ(game->pad.port1, 0xFFBF);
    EXPECT_EQ(game->pad.previous, 0xFFBF);
    EXPECT_EQ(game->pad.pressedEdges, 0);
    EXPECT_EQ(game->pad.releasedEdges, 0);
}

// A titleless machine saves 16 sections at field 0; the load reports the same size and count and 2
// invalidation ranges.
TEST_F(MachineStateTest, TheFileEntryPointsWriteWholeFilesAndLogWhatTheyDid) {
    const std::string path = (directory / "states" / "one.state").string();
    testsupport::LogCapture log;
    std::string error;
    ASSERT_TRUE(psx::state::saveToFile(core(), path, error)) << error;
    const std::uintmax_t bytes = std::filesystem::file_size(path);
    EXPECT_TRUE(log.contains(fmt::format("[state] saved {}: {} bytes, 16 sections, field 0", path, bytes)));
    // Only one.state is in the new directory, so the writer left no temporary beside it.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(directory / "states"), {}), 1)
        << "no temporary is left beside the file";

    const std::optional<psx::state::StateOutcome> outcome = psx::state::loadFromFile(core(), path, error);
    ASSERT_TRUE(outcome) << error;
    EXPECT_EQ(outcome->bytes, bytes);
    EXPECT_EQ(outcome->sections.size(), 16u);
    EXPECT_EQ(outcome->invalidationRanges, 2u);
    EXPECT_TRUE(log.contains(
        fmt::format("[state] loaded {}: {} bytes, 16 sections, field 0, 2 invalidation ranges", path, bytes)));

    // An empty path is refused on both save and load with the same message.
    EXPECT_FALSE(psx::state::saveToFile(core(), "", error));
    EXPECT_EQ(error, "no path given");
    EXPECT_FALSE(psx::state::loadFromFile(core(), "", error));
    EXPECT_EQ(error, "no path given");

    const std::filesystem::path huge = directory / "huge.state";
    testsupport::writeBytes(huge, Bytes{'P'});
    // 64 << 20 is 67,108,864; one byte more is refused with that limit in the message.
    std::filesystem::resize_file(huge, (64u << 20) + 1);
    EXPECT_FALSE(psx::state::loadFromFile(core(), huge.string(), error));
    EXPECT_EQ(error, huge.string() + " is larger than 67108864 bytes");
}

// Files beside the state that merely look like a writer's temporaries are
// the player's: a save leaves them, however old they are or say they are.
TEST_F(MachineStateTest, ASaveLeavesFilesBesideItThatItsWriterDidNotMake) {
    const std::filesystem::path path = directory / "s.state";
    // Writes a one-byte file and backdates its modification time by age.
    const auto made = [&](const char* name, std::chrono::seconds age) {
        const std::filesystem::path file = directory / name;
        testsupport::writeBytes(file, Bytes{'u'});
        std::filesystem::last_write_time(file, std::filesystem::file_time_type::clock::now() - age);
        return file;
    };
    // Both names look like the writer's temporaries, one an hour old and one a second; the save
    // must leave both holding 'u'.
    const std::filesystem::path users[] = {made("s.state.tmp.abcdef", std::chrono::hours(1)),
                                           made("s.state.tmp.second", std::chrono::seconds(1))};
    std::string error;
    ASSERT_TRUE(psx::state::saveToFile(core(), path.string(), error)) << error;
    for (const std::filesystem::path& file : users) {
        EXPECT_EQ(testsupport::readBytes(file), Bytes{'u'}) << file;
    }
}

TEST_F(MachineStateTest, TheConfiguredStateLoadsWhenNamedAndNamesItselfWhenItCannot) {
    std::string error;
    // With no state configured, nothing is loaded and the call succeeds.
    EXPECT_TRUE(psx::state::applyConfiguredState(core(), error));
    const std::string path = (directory / "boot.state").string();
    ASSERT_TRUE(psx::state::saveToFile(core(), path, error)) << error;
    {
        // The knob is set only inside this block, where the configured state names an existing
        // file and loads it.
        knobtesting::RuntimeValue knob("ORVANTA_LOAD_STATE", path);
        EXPECT_TRUE(psx::state::applyConfiguredState(core(), error)) << error;
    }
    const std::string missing = (directory / "missing.state").string();
    knobtesting::RuntimeValue knob("ORVANTA_LOAD_STATE", missing);
    EXPECT_FALSE(psx::state::applyConfiguredState(core(), error));
    // A missing file fails with a message naming the knob, the path and the system's error text.
    EXPECT_EQ(error, "ORVANTA_LOAD_STATE=" + missing + ": cannot open " + missing + ": No such file or directory");
}

}  // namespace
