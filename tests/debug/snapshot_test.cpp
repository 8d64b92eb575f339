// Scheduled and signalled RAM snapshots, and the pad-frame probes, each in a
// working directory of its own with its knobs set for this run.
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <string>
#include <vector>

#include "psx/config/config.h"
#include "psx/debug/PadFrameProbes.h"
#include "psx/debug/Snapshotter.h"
#include "psx/game/Game.h"
#include "support/files.h"
#include "support/log_capture.h"
#include "support/null_runtime.h"

namespace {

namespace fs = std::filesystem;

// Each test runs inside its own scratch directory, so the relative paths below ("scratch/raw",
// "scratch/bin") land there. Members are built in declaration order, so home records the starting
// directory and the game is made before the constructor body changes directory.
class Snapshots : public ::testing::Test {
protected:
    Snapshots() { fs::current_path(directory.path()); }
    // Restores the starting directory in the body, before the members (the scratch directory among
    // them) are destroyed. It also clears the runtime layer of every knob in the list, so no value
    // carries into the next test.
    ~Snapshots() override {
        fs::current_path(home);
        for (const char* knob : {"ORVANTA_SNAP_EVERY", "ORVANTA_SNAP_AT", "ORVANTA_SNAP_MAX", "ORVANTA_GUEST_POKE",
                                 "ORVANTA_PAD_DUMP_AT", "ORVANTA_PAD_SHOT_AT"}) {
            psx::config::clear_runtime(knob);
        }
    }

    // An ASSERT inside this helper ends only the helper, not the calling test, but it still marks
    // the test failed and prints the rejected pair.
    static void knob(std::string_view name, std::string_view value) {
        ASSERT_TRUE(psx::config::set_runtime(name, value)) << name << "=" << value;
    }

    fs::path home = fs::current_path();
    testsupport::ScratchDirectory directory{"snapshots"};
    std::unique_ptr<Game> game = testsupport::makeGame();
};

// Lists the names of the files under scratch/raw, sorted because directory iteration order is
// unspecified; the list is empty when the directory does not exist.
std::vector<std::string> snapshotFiles() {
    std::vector<std::string> names;
    if (fs::exists("scratch/raw")) {
        for (const fs::directory_entry& entry : fs::directory_iterator("scratch/raw")) {
            names.push_back(entry.path().filename().string());
        }
    }
    std::ranges::sort(names);
    return names;
}

// With a period of 100 and the list 150, 200 over fields 1 to 250, snapshots fall at 100 (period),
// 150 (list) and 200 (both). Field 200 is written once, so there are three .bin files, each with
// its .spad companion, and a count of 3.
TEST_F(Snapshots, AListAndAPeriodCombineAndEachFieldIsCapturedOnce) {
    knob("ORVANTA_SNAP_EVERY", "100");
    // The list is accepted with a space after its comma.
    knob("ORVANTA_SNAP_AT", "150, 200");
    game->core.ram[3] = 0x77;
    psx::debug::Snapshotter& snapshotter = game->snapshotter;
    for (unsigned field = 1; field <= 250; ++field) {
        snapshotter.tick(game->core, field);
    }
    EXPECT_EQ(snapshotFiles(), (std::vector<std::string>{"snap_100.bin", "snap_100.bin.spad", "snap_150.bin",
                                                         "snap_150.bin.spad", "snap_200.bin", "snap_200.bin.spad"}));
    // The .bin holds the RAM from offset 0, so its byte 3 carries the 0x77 set above; 2'097'152
    // bytes is 2 MiB, and the .spad is 1'024 bytes.
    EXPECT_EQ(fs::file_size("scratch/raw/snap_150.bin"), 2'097'152u);
    EXPECT_EQ(fs::file_size("scratch/raw/snap_150.bin.spad"), 1'024u);
    EXPECT_EQ(testsupport::readBytes("scratch/raw/snap_150.bin")[3], 0x77);
    EXPECT_EQ(snapshotter.written, 3u);
}

// Field 1 is off the period of 10, so it writes nothing. The signal raised before field 10
// coincides with the scheduled snapshot and yields one file. The signal before field 13 writes one
// there, and fields 20 to 70 add six more: 10, 13, 20, 30, 40, 50, 60 and 70 make eight. With
// ORVANTA_SNAP_MAX left unset, the expected log names a limit of 8. Both the scheduled field 80
// and the signalled field 81 are therefore refused, and each logs its reason.
TEST_F(Snapshots, ASignalTakesOneSnapshotAndTheLimitIsLoggedWithItsReason) {
    knob("ORVANTA_SNAP_EVERY", "10");
    psx::debug::Snapshotter& snapshotter = game->snapshotter;
    snapshotter.tick(game->core, 1);
    std::raise(SIGUSR1);
    testsupport::LogCapture log;
    snapshotter.tick(game->core, 10);  // scheduled and signalled: one snapshot
    EXPECT_EQ(log.count("[snap] guest RAM -> scratch/raw/snap_10.bin (+ .spad)"), 1u);
    std::raise(SIGUSR1);
    snapshotter.tick(game->core, 13);
    EXPECT_TRUE(fs::exists("scratch/raw/snap_13.bin"));
    for (unsigned field = 20; field <= 70; field += 10) {
        snapshotter.tick(game->core, field);
    }
    EXPECT_EQ(snapshotter.written, 8u);
    snapshotter.tick(game->core, 80);
    std::raise(SIGUSR1);
    snapshotter.tick(game->core, 81);
    EXPECT_TRUE(log.contains("[snap:warn] ORVANTA_SNAP_MAX=8 reached; frame 80 (scheduled) not written"));
    EXPECT_TRUE(log.contains("[snap:warn] ORVANTA_SNAP_MAX=8 reached; frame 81 (SIGUSR1) not written"));
    EXPECT_FALSE(fs::exists("scratch/raw/snap_80.bin"));
}

// An empty file created at scratch/raw blocks the directory the snapshot needs, so the write at
// field 5 fails: one error line is logged and written stays 0.
TEST_F(Snapshots, AFailedWriteIsLoggedAndNotCounted) {
    knob("ORVANTA_SNAP_AT", "5");
    testsupport::writeBytes("scratch/raw", {});  // a file where the directory belongs
    testsupport::LogCapture log;
    game->snapshotter.tick(game->core, 5);
    EXPECT_EQ(game->snapshotter.written, 0u);
    EXPECT_EQ(log.count("[snap:error] "), 1u);
}

// Each frame the game's own store of 0x1234 comes first, then service reapplies both pokes; an
// entry without a width, like 80100010:7, reads back as one byte. Only pad frame 2 is dumped, so
// no padram_1.bin exists. The dump's byte at offset 0x100000 holds 0x34, the low byte of the
// game's value.
TEST_F(Snapshots, PokesAreRewrittenEveryPadFrameAfterTheFramesDumps) {
    knob("ORVANTA_GUEST_POKE", "80100000:BEEF:2,80100010:7");
    knob("ORVANTA_PAD_DUMP_AT", "2");
    Core& core = game->core;
    testsupport::LogCapture log;
    for (unsigned frame = 0; frame < 3; ++frame) {
        core.mem_w16(0x80100000, 0x1234, psx::cpu::ExecutableWriteSource::mapped_store);
        game->padFrameProbes.service(frame);
        EXPECT_EQ(core.mem_r16(0x80100000), 0xBEEF) << frame;
        EXPECT_EQ(core.mem_r8(0x80100010), 0x07) << frame;
    }
    EXPECT_TRUE(log.contains("[poke] every frame: [80100000] = BEEF (2 byte(s))"));
    // The dump holds the game's own value: the pokes come after the frame's probes.
    EXPECT_EQ(testsupport::readBytes("scratch/bin/padram_2.bin")[0x100000], 0x34);
    EXPECT_TRUE(fs::exists("scratch/bin/padram_2.bin.spad"));
    EXPECT_TRUE(testsupport::readText("scratch/bin/padscene_2.txt").starts_with("[scene] f0 OT@0x80000000"));
    EXPECT_FALSE(fs::exists("scratch/bin/padram_1.bin"));
}

// Of the four entries, two are refused and logged: 00800000, shown in full form with width 1, and
// the four-byte word at 801FFFFE, which runs past 80200000. The RAM poke and the scratchpad poke
// at 1F800010 stay, so two pokes are kept, applied and announced.
TEST_F(Snapshots, APokeTheMachineDoesNotMapIsRefusedAloneAndTheRunGoesOn) {
    // Past main RAM's mirrors, and a word that runs off the end of RAM: each
    // once reached the machine's fatal unmapped store on the first pad frame.
    knob("ORVANTA_GUEST_POKE", "00800000:1,80100000:BEEF:2,801FFFFE:12345678:4,1F800010:5");
    testsupport::LogCapture log;
    game->padFrameProbes.service(0);
    game->padFrameProbes.service(1);
    ASSERT_EQ(game->padFrameProbes.pokes.size(), 2u);
    EXPECT_EQ(game->core.mem_r16(0x80100000), 0xBEEF);
    EXPECT_EQ(game->core.mem_r8(0x1F800010), 0x05);
    EXPECT_EQ(log.count("[poke:error] ORVANTA_GUEST_POKE entry 00800000:1:1 REFUSED: 00800000+1 is not guest RAM, "
                        "scratchpad or a device register; it is not poked"),
              1u);
    EXPECT_EQ(log.count("[poke:error] ORVANTA_GUEST_POKE entry 801FFFFE:12345678:4 REFUSED: 801FFFFE+4 is not "
                        "guest RAM, scratchpad or a device register; it is not poked"),
              1u);
    EXPECT_EQ(log.count("[poke] every frame: "), 2u);
}

// An entry with '=' instead of ':' breaks the syntax of the whole list. The list is refused and
// logged with its raw value, leaving no pokes at all.
TEST_F(Snapshots, APokeListThatDoesNotParsePokesNothing) {
    knob("ORVANTA_GUEST_POKE", "80100000=1");
    testsupport::LogCapture log;
    game->padFrameProbes.service(0);
    EXPECT_TRUE(game->padFrameProbes.pokes.empty());
    EXPECT_TRUE(
        log.contains("[poke:error] ORVANTA_GUEST_POKE=80100000=1 REFUSED: expected "
                     "<hexaddr>:<hexval>[:1|2|4] separated by commas; nothing is poked"));
}

}  // namespace
