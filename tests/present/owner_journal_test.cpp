/*
 * Exercises OwnerJournal, which folds ownership findings into rows keyed by screen, reason, writer
 * and OT table, renders a row as a JSON line, a decomp command or a table line, and rewrites a
 * per-title file under the owners directory when the screen changes. The fixture builds a Game
 * over a runtime whose menu reports key 7 and names keys, points the title at kTitle, and sets an
 * empty owners directory so nothing is written unless a test sets one. writerAt puts the core's
 * writer latch into a block-and-function state and interns a writer through the ledger's port, so
 * findings carry real writer ids. Each record call takes the finding, whether its interval was
 * lost, and the fence number that becomes the row's present range; observeScreen switches screens.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include <fmt/format.h>

#include "cpu/ImageCatalog.h"
#include "keplin/cvar.h"
#include "psx/game/Game.h"
#include "psx/host/TitleIdentity.h"
#include "psx/present/owners/OwnerJournal.h"
#include "support/files.h"
#include "support/log_capture.h"
#include "support/null_runtime.h"

namespace {

using psx::present::HeldCause;
using psx::present::OwnerFinding;
using psx::present::OwnerJournal;
using psx::present::OwnerReason;
using psx::present::WriterKind;

// The identity rows name: displayName and serial fill the JSON's first two keys, and slug forms
// --image-name, the decomp output folder and the file name prefix. The serial is also the name the
// decomp test activates for the executable image.
constexpr psx::host::TitleIdentity kTitle{
    .displayName = "Velmora",
    .serial = "SLUS_905.17",
    .slug = "velmora",
    .sha256 = {},
    .textAddress = 0x80010000,
    .bootFile = {},
};
// Spans the executable image the decomp test activates; its blocks at 0x80012000 and 0x80013000
// fall inside it.
constexpr psx::core::GuestAddressRange kExecutableRange{0x00010000, 0x000A1800};
// Overlay OVL_A's range; rows whose code starts at 0x80100000 are found in it, while 0x80300000
// lies outside every image the tests activate.
constexpr psx::core::GuestAddressRange kOverlayRange{0x00100000, 0x00110000};

// A title whose screen is whatever the test says, named "screen <key>" but
// for key 9, which has no route.
struct ScreenRuntime : testsupport::NullRuntime {
    ScreenRuntime() {
        // The first callback reports the key held in `screen`, the second names a key; the empty
        // name for key 9 is what the journal logs as (no route).
        menu.screen([this](Core&) { return screen; },
                    [](Core&, std::size_t key) { return key == 9 ? std::string() : fmt::format("screen {}", key); });
    }
    // Key 7 is the screen the first recorded finding opens when no screen has been observed.
    std::size_t screen = 7;
};

// Sets the owners directory while it lives, then brings back what was set.
class OwnersDir {
public:
    // Both the presence and the text of the runtime layer are read before applying, so the
    // destructor can put back exactly that state.
    explicit OwnersDir(const std::string& path) : had_(var().has(kLayer)), previous_(var().layer_string(kLayer)) {
        var().apply(path, kLayer);
    }
    ~OwnersDir() {
        // Clearing rather than applying an empty string keeps a layer that was unset from ending
        // up set.
        if (had_) {
            var().apply(previous_, kLayer);
        } else {
            var().clear(kLayer);
        }
    }

private:
    static constexpr keplin::cvar::Layer kLayer = keplin::cvar::Layer::runtime;
    // The pointer from find is dereferenced unchecked, so the variable must already be registered.
    static keplin::cvar::VarBase& var() { return *keplin::cvar::find("ORVANTA_OWNERS_DIR"); }

    bool had_;
    std::string previous_;
};

struct Journal : ::testing::Test {
    ScreenRuntime runtime;
    // Declared after runtime because Game is built over it, and members are built in declaration
    // order.
    std::unique_ptr<Game> game = std::make_unique<Game>(runtime);
    Core& core = game->core;
    // The journal is given game->title, and the tests that swap or clear the title later see the
    // journal follow the change.
    OwnerJournal journal{game->title};
    std::uint64_t fence = 12;
    testsupport::ScratchDirectory scratch{"owner-journal"};
    // Declared last so it is destroyed first; the empty owners directory keeps record and
    // observeScreen from writing files unless a test sets one.
    OwnersDir noFiles{""};

    // Set after construction, so every test starts from kTitle even though the journal was built
    // before this runs.
    Journal() { game->title = &kTitle; }

    // Sets the latch as if the executor had entered `block` inside `function` (depth 1) or outside
    // any known call (function 0, depth 0), then interns the writer for that state and kind and
    // returns its id.
    std::uint32_t writerAt(std::uint32_t block, std::uint32_t function, WriterKind kind = WriterKind::guest) {
        core.writerLatch.currentBlock = block;
        core.writerLatch.depth = function != 0 ? 1 : 0;
        core.writerLatch.frames[0] = {function, 0x80010008};
        return core.ownerLedger.port(kind);
    }
    // Table 3, buckets 10 to 12, the packet and command 0x2C are the values the first test expects
    // in the JSON row; the reason is left at its default, which the row prints as Moving.
    static OwnerFinding moving(std::uint32_t writer, std::uint32_t primitives = 5) {
        OwnerFinding finding;
        finding.writer = writer;
        finding.table = 3;
        finding.bucketMin = 10;
        finding.bucketMax = 12;
        finding.primitives = primitives;
        finding.packet = 0x80123450;
        finding.command = 0x2C;
        return finding;
    }
    std::size_t fileLines(const std::string& path) const {
        const std::string text = testsupport::readText(path);
        // Counts newline characters, so it equals the number of rows only while each row ends with
        // one.
        return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
    }
};

TEST_F(Journal, ARowIsOneJsonLineInTheFixedKeyOrder) {
    // The overlay's generation appears in the row, so it is kept from the activation.
    const psx::cpu::ImageIdentity overlay = core.imageCatalog().activate("OVL_A", kOverlayRange, 7);
    // Passing true marks the interval lost, giving intervals_lost 1; fence 12 becomes both ends of
    // presents, and the row lands on screen 0 with key 7 because the first record opens the
    // runtime's current screen.
    journal.record(core, moving(writerAt(0x80100040, 0x80100000)), true, fence);
    ASSERT_EQ(journal.rows().size(), 1u);
    EXPECT_EQ(journal.rowJson(core, journal.rows()[0]),
              fmt::format("{{\"title\":\"Velmora\",\"serial\":\"SLUS_905.17\",\"reason\":\"Moving\",\"cause\":\"\","
                          "\"writer_kind\":\"guest\",\"function\":\"0x80100000\",\"block_pc\":\"0x80100040\","
                          "\"dispatched\":\"0x00000000\",\"image\":\"OVL_A\",\"image_generation\":{},"
                          "\"entry\":\"0x00000000\",\"ot_table\":3,\"ot_buckets\":[10,12],"
                          "\"sample_packet\":\"0x80123450\",\"gp0_command\":\"0x2C\",\"intervals\":1,"
                          "\"intervals_lost\":1,\"primitives_total\":5,\"primitives_max_per_interval\":5,"
                          "\"fields\":[0,0],\"presents\":[12,12],\"screen\":0,\"screen_key\":\"0x7\","
                          "\"warp\":\"screen 7\",\"decomp\":null}}",
                          overlay.generation));

    // A held interval about an address with no writer.
    OwnerFinding held;
    // A finding with no writer (id 0): the row's function comes from entry and block_pc is zero,
    // while writer_kind still prints guest.
    held.reason = OwnerReason::IntervalHeld;
    held.cause = HeldCause::chain_break;
    held.entry = 0x80100100;
    journal.record(core, held, false, fence);
    const std::string line = journal.rowJson(core, journal.rows()[1]);
    EXPECT_NE(line.find("\"reason\":\"IntervalHeld\",\"cause\":\"chain-break\",\"writer_kind\":\"guest\","
                        "\"function\":\"0x80100100\",\"block_pc\":\"0x00000000\""),
              std::string::npos)
        << line;
    EXPECT_NE(line.find("\"image\":\"OVL_A\""), std::string::npos) << line;
    // A default finding's table prints as -1 and its buckets as [0,0].
    EXPECT_NE(line.find("\"ot_table\":-1,\"ot_buckets\":[0,0]"), std::string::npos) << line;
}

TEST_F(Journal, QuotesBackslashesAndControlCharactersInNamesAreEscaped) {
    static constexpr psx::host::TitleIdentity kOddTitle{
        .displayName = "Vel\"mo\\ra\t\x01", .serial = "S", .slug = "odd", .sha256 = {}, .bootFile = {}};
    game->title = &kOddTitle;
    journal.record(core, moving(writerAt(0x80100040, 0x80100000)), false, fence);
    const std::string line = journal.rowJson(core, journal.rows()[0]);
    EXPECT_EQ(line.rfind("{\"title\":\"Vel\\\"mo\\\\ra\\u0009\\u0001\",\"serial\":\"S\",", 0), 0u) << line;
}

TEST_F(Journal, TheDecompCommandNamesTheRunningExecutableAndQuotesWhatTheShellWouldSplit) {
    // Activates the executable's range under the serial's name, so the three writers below lie in
    // that image.
    core.imageCatalog().activate("SLUS_905.17", kExecutableRange, 1);
    // Three shapes of writer: a block inside a function, a block at the function's entry, and a
    // block outside any call.
    const std::uint32_t inFunction = writerAt(0x80012040, 0x80012000);
    const std::uint32_t atEntry = writerAt(0x80012000, 0x80012000, WriterKind::block_dma);
    const std::uint32_t outsideCalls = writerAt(0x80013000, 0, WriterKind::mmio_gp0);
    journal.record(core, moving(inFunction), false, fence);
    journal.record(core, moving(atEntry), false, fence);
    journal.record(core, moving(outsideCalls), false, fence);
    ASSERT_EQ(journal.rows().size(), 3u);
    const std::string prefix = "uv run --frozen python external/orvanta/tools/decomp_pipeline.py --image-name velmora";

    struct Case {
        std::string executable;
        std::string image;
    } const cases[] = {
        {"scratch/bin/velmora/SLUS_905.17", "scratch/bin/velmora/SLUS_905.17"},
        {(std::filesystem::current_path() / "bin/SLUS_905.17").string(), "bin/SLUS_905.17"},
        {"my games/it's.exe", "'my games/it'\\''s.exe'"},
        {"a;rm -rf x", "'a;rm -rf x'"},
    };
    // A relative path is used as given, a path under the current directory is made relative to it,
    // and a path holding a space, quote or semicolon is wrapped in single quotes with each quote
    // written as '\''. The last case leaves game->executable set for the two checks after the
    // loop.
    for (const Case& c : cases) {
        game->executable = c.executable;
        EXPECT_EQ(journal.decompCommand(core, journal.rows()[0]),
                  prefix + " --image " + c.image +
                      " --target 0x80012000 --function-at 0x80012040 --out env-assets/decomp/velmora")
            << c.executable;
    }
    // The entry block names only --target, since block and function are the same address.
    EXPECT_EQ(journal.decompCommand(core, journal.rows()[1]),
              prefix + " --image 'a;rm -rf x' --target 0x80012000 --out env-assets/decomp/velmora");
    // Outside any call there is no function, so only --function-at names the block.
    EXPECT_EQ(journal.decompCommand(core, journal.rows()[2]),
              prefix + " --image 'a;rm -rf x' --function-at 0x80013000 --out env-assets/decomp/velmora");

    // No command without an identity, for code in no image, or in an image
    // the title's menu does not resolve.
    game->title = nullptr;
    // Without a title there is no slug, and the command is empty.
    EXPECT_EQ(journal.decompCommand(core, journal.rows()[0]), "");
    game->title = &kTitle;
    core.imageCatalog().activate("OVL_A", kOverlayRange, 7);
    journal.record(core, moving(writerAt(0x80100040, 0x80100000)), false, fence);
    journal.record(core, moving(writerAt(0x80300040, 0x80300000)), false, fence);
    ASSERT_EQ(journal.rows().size(), 5u);
    // Row 3 lies in OVL_A and row 4 in no activated image; neither yields a command.
    EXPECT_EQ(journal.decompCommand(core, journal.rows()[3]), "");
    EXPECT_EQ(journal.decompCommand(core, journal.rows()[4]), "");
}

TEST_F(Journal, FindingsFoldIntoRowsPerScreenReasonAndWriter) {
    const std::uint32_t writer = writerAt(0x80100040, 0x80100000);
    // Before any screen was observed the title's current screen opens.
    journal.record(core, moving(writer, 5), true, fence);
    // The opened screen takes index 0 and the runtime's key 7.
    ASSERT_EQ(journal.screens().size(), 1u);
    EXPECT_EQ(journal.screens()[0].key, 7u);

    OwnerFinding other = moving(writer, 9);
    other.packet = 0x80200000;
    other.command = 0x64;
    other.bucketMin = 4;
    other.bucketMax = 11;
    fence = 13;
    // Same writer, reason and table under fence 13, so it folds into the open row, widening
    // buckets to 4..12 and extending presents to 13.
    journal.record(core, other, false, fence);
    // The same function entered at another block is the same code.
    journal.record(core, moving(writerAt(0x80100080, 0x80100000), 1), false, fence);
    ASSERT_EQ(journal.rows().size(), 1u);
    const psx::present::OwnerRow& row = journal.rows()[0];
    // Three findings: intervals 3, lost 1 from the first only, primitives 5 + 9 + 1 = 15 with a
    // peak of 9.
    EXPECT_EQ(row.intervals, 3u);
    EXPECT_EQ(row.intervalsLost, 1u);
    EXPECT_EQ(row.primitivesTotal, 15u);
    EXPECT_EQ(row.primitivesMax, 9u);
    EXPECT_EQ(row.finding.bucketMin, 4u);
    EXPECT_EQ(row.finding.bucketMax, 12u);
    EXPECT_EQ(row.finding.packet, 0x80123450u);  // the opening finding's sample stays
    EXPECT_EQ(row.presentFirst, 12u);
    EXPECT_EQ(row.presentLast, 13u);

    // A port finding of another kind, a finding in table 4 and a finding on a newly observed
    // screen each open a row, giving four.
    OwnerFinding port = moving(writerAt(0x80100040, 0x80100000, WriterKind::block_dma));
    port.reason = OwnerReason::Port;
    journal.record(core, port, false, fence);
    OwnerFinding otherTable = moving(writer);
    otherTable.table = 4;
    journal.record(core, otherTable, false, fence);
    journal.observeScreen(core, 9);
    journal.record(core, moving(writer), false, fence);
    EXPECT_EQ(journal.rows().size(), 4u);
    // Key 9 was the second screen observed, so its index is 1.
    EXPECT_EQ(journal.rows()[3].screen, 1u);

    // Back on a known screen its rows take the findings again.
    journal.observeScreen(core, 7);
    journal.record(core, moving(writer), false, fence);
    EXPECT_EQ(journal.rows().size(), 4u);
    EXPECT_EQ(journal.rows()[0].intervals, 4u);

    // describe(2) gives a header and two rows; a row line shows lost and seen counts, the
    // function's first block, ot as table:min-max and the peak primitives per interval.
    const std::string table = journal.describe(2);
    EXPECT_EQ(table.substr(0, table.find('\n')), "4 row(s), most intervals lost first");
    EXPECT_NE(table.find("     1 lost      4 seen Moving guest fn=0x80100000 block=0x80100040 dispatched=0x00000000 "
                         "entry=0x00000000 ot=3:4-12 prims/interval<=9 screen='screen 7'\n"),
              std::string::npos)
        << table;
    // Three newlines: the header and two rows, though four rows exist.
    EXPECT_EQ(std::count(table.begin(), table.end(), '\n'), 3);
}

TEST_F(Journal, ScreensAreNamedByTheTitleAndCappedAt256) {
    testsupport::LogCapture log;
    // The log names screens by index and hex key, with (no route) when the title gives an empty
    // name.
    journal.observeScreen(core, 9);
    EXPECT_TRUE(log.contains("[owners] screen 0 (key 0x9): (no route)"));
    journal.observeScreen(core, 0x2A);
    EXPECT_TRUE(log.contains("[owners] screen 1 (key 0x2A): screen 42"));
    // Keys from 100 up are distinct from 9 and 0x2A, so each adds a screen until the cap.
    for (std::uint64_t key = 100; journal.screens().size() < OwnerJournal::kMaxScreens; ++key) {
        journal.observeScreen(core, key);
    }
    // One key past the cap is not added.
    journal.observeScreen(core, 5000);
    EXPECT_EQ(journal.screens().size(), OwnerJournal::kMaxScreens);
    journal.record(core, moving(writerAt(0x80100040, 0x80100000)), false, fence);
    // With the current screen not held, the finding is filed under screen 0.
    EXPECT_EQ(journal.rows()[0].screen, 0u);
}

TEST_F(Journal, TheRowAfterTheLimitIsDroppedWithOneWarning) {
    testsupport::LogCapture log;
    journal.observeScreen(core, 7);
    OwnerFinding finding;
    finding.reason = OwnerReason::ReplayRefused;
    // With no writer, each distinct entry is its own row; the loop makes two more than kMaxRows.
    for (std::uint32_t i = 0; i < OwnerJournal::kMaxRows + 2; ++i) {
        finding.entry = 0x80100000 + 4 * i;
        journal.record(core, finding, false, fence);
    }
    EXPECT_EQ(journal.rows().size(), OwnerJournal::kMaxRows);
    // One warning for the two rows dropped; the log names the cap as 4096.
    EXPECT_EQ(log.count("[owners:warn] 4096 rows held; later findings are dropped"), 1u);
    finding.entry = 0x80100000;
    // A row already held still folds at the cap: the repeated entry marks its interval lost.
    journal.record(core, finding, true, fence);
    EXPECT_EQ(journal.rows()[0].intervalsLost, 1u);
}

TEST_F(Journal, TheFileIsRewrittenAtEachScreenChangeAndNotWrittenWithoutADirectory) {
    const std::string directory = (scratch / "owners").string();
    {
        // Recorded on screen 0, opened here with key 7; the empty directory gives an empty path,
        // and neither flush nor the screen change writes, so the only log line is the screen's.
        journal.record(core, moving(writerAt(0x80100040, 0x80100000)), false, fence);
        testsupport::LogCapture log;
        EXPECT_EQ(journal.path(), "");
        journal.flush(core);
        journal.observeScreen(core, 9);
        EXPECT_TRUE(log.lines().size() == 1 && log.contains("[owners] screen 1 (key 0x9)")) << log.lines().size();
    }
    // scratch/owners is never created by the test; the journal makes it when it writes.
    OwnersDir on(directory);
    const std::string path = journal.path();
    EXPECT_EQ(path.rfind(directory + "/velmora-", 0), 0u) << path;
    // The name is the slug, a dash and a suffix of fixed length; only its length is checked.
    EXPECT_EQ(path.size(), directory.size() + std::string("/velmora-20261214-154500.jsonl").size()) << path;

    // The current screen is key 9 (index 1), so this opens a second row.
    journal.record(core, moving(writerAt(0x80100040, 0x80100000)), false, fence);
    testsupport::LogCapture log;
    // Changing screen rewrites the file with every row, one JSON line each.
    journal.observeScreen(core, 7);
    EXPECT_EQ(fileLines(path), 2u);
    EXPECT_TRUE(log.contains(fmt::format("[owners] 2 row(s) across 2 screen(s) written to {}", path)));
    // Folds into the row on screen 7, so the file stays at two lines after the next write.
    journal.record(core, moving(writerAt(0x80100040, 0x80100000), 3), false, fence);
    journal.observeScreen(core, 7);  // the same screen: nothing written
    EXPECT_EQ(fileLines(path), 2u);
    journal.observeScreen(core, 9);
    EXPECT_EQ(fileLines(path), 2u);  // the row on screen 7 was folded, not added

    // Without a title the file name starts with selector- in place of the slug.
    game->title = nullptr;
    EXPECT_NE(journal.path().find("/selector-"), std::string::npos);

    // A directory that cannot be made is reported and changes nothing.
    testsupport::writeBytes(scratch / "blocked", {});
    // Nested guards restore in reverse order, back to this test's directory and then to the
    // fixture's empty one.
    OwnersDir blocked((scratch / "blocked").string());
    journal.flush(core);
    EXPECT_TRUE(log.contains("[owners:warn] could not write " + (scratch / "blocked").string() + "/selector-"));
    // The failed write leaves the rows in memory.
    EXPECT_EQ(journal.rows().size(), 2u);
}

}  // namespace
