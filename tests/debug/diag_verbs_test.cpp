// The command table's input, knob, picture, audio, state, session and menu
// verbs on a machine with no title: what each hands on, its usage and
// refusal lines, and the bounds it puts on a request's numbers.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "config/knob_testing.h"
#include "keplin/log.h"
#include "psx/debug/DebugCommands.h"
#include "psx/game/Game.h"
#include "psx/gpu/device/GpuDevice.h"
#include "psx/state/KitDeviceState.h"
#include "support/child_process.h"
#include "support/log_capture.h"
#include "support/null_runtime.h"

namespace {

using psx::debug::CommandArgs;
using psx::debug::LineSource;

// Overrides only the pad port count, giving the machine two ports so the trailing p2 word in the
// pad verbs addresses a port that exists.
struct TwoPortRuntime final : testsupport::NullRuntime {
    int padPorts() const override { return 2; }
};

// Each test builds a fresh Game over this runtime and gets a scratch directory of its own; the
// helpers feed one command line at a time through the game's command table and collect what it
// prints.
class DiagVerbs : public ::testing::Test {
protected:
    void SetUp() override {
        // Naming the directory after the current test keeps tests from reading each other's files,
        // and clearing it first drops whatever an earlier run that died before TearDown left
        // behind.
        directory = std::filesystem::temp_directory_path() /
                    ("diag_verbs_" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        std::filesystem::remove_all(directory);
        std::filesystem::create_directories(directory);
    }
    void TearDown() override { std::filesystem::remove_all(directory); }

    // Hands the line to the command table with a sink that appends every emitted line in order, so
    // a multi-line reply comes back whole; console is the default source, while LineSource::http
    // is the one whose absolute or escaping paths the tests expect refused.
    std::vector<std::string> run(std::string_view line, LineSource source = LineSource::console) {
        std::vector<std::string> lines;
        game->debugCommands.run(
            CommandArgs(line), [&](std::string_view text) { lines.emplace_back(text); }, source);
        return lines;
    }
    // Records a failure when the reply is not exactly one line but still returns the first line,
    // or an empty string when there was none, so the caller's own check runs and the test goes on.
    std::string one(std::string_view line, LineSource source = LineSource::console) {
        const std::vector<std::string> lines = run(line, source);
        EXPECT_EQ(lines.size(), 1u) << line;
        return lines.empty() ? std::string() : lines.front();
    }
    // An absolute path inside the test directory; the console accepts these, but the same path
    // sent as LineSource::http is refused for being absolute.
    std::string file(std::string_view name) const { return (directory / name).string(); }
    // The reply to a line run while this process's files may hold at most
    // `room` bytes (a file-size limit stands in for a full disk).
    std::string oneWithRoomFor(std::uint64_t room, std::string_view line) {
        return testsupport::text_with_room(room, [&] { return one(line); });
    }

    TwoPortRuntime runtime;
    // Declared after runtime so it is built after, and destroyed before, the runtime it is given;
    // a unique_ptr lets a test reset it to end the machine before checking the files it wrote.
    std::unique_ptr<Game> game = std::make_unique<Game>(runtime);
    std::filesystem::path directory;
};

// The working directory for one scope.
class InDirectory {
public:
    explicit InDirectory(const std::filesystem::path& directory) { std::filesystem::current_path(directory); }
    InDirectory(const InDirectory&) = delete;
    InDirectory& operator=(const InDirectory&) = delete;
    ~InDirectory() { std::filesystem::current_path(previous_); }

private:
    // Initialised before the constructor body runs, so it captures the directory in force before
    // the switch; were it set afterwards the destructor would restore the new directory instead.
    std::filesystem::path previous_ = std::filesystem::current_path();
};

// The parts of a pad reply, one per button the input layer was given.
std::vector<std::string> parts(const std::string& reply) {
    std::vector<std::string> out;
    std::size_t at = 0;
    // Looping while at <= size makes an empty reply give one empty part and a trailing '; ' give a
    // final empty part; at jumps two characters past each separator, so 'a; b' yields 'a' (at goes
    // 0 to 3) then 'b' (find misses and end clamps to 4).
    while (at <= reply.size()) {
        const std::size_t end = std::min(reply.find("; ", at), reply.size());
        out.push_back(reply.substr(at, end - at));
        at = end + 2;
    }
    return out;
}

// The size check comes first so substr is never asked for a start past the end, which would throw.
bool endsWith(std::string_view text, std::string_view tail) {
    return text.size() >= tail.size() && text.substr(text.size() - tail.size()) == tail;
}

TEST_F(DiagVerbs, PadVerbsParseTheirWordsAndTheTrailingPortWord) {
    // A reply starting with three dots checks only that the real reply begins 'gamepad ' and ends
    // with the text after the dots; any other must match exactly. The tap cases show a zero or
    // non-numeric frame word falls back to 4 frames, and 'press p2' shows the port word alone is
    // not taken as a button.
    const struct {
        std::string_view line;
        std::string_view reply;  // the reply, or its ending after "..."
    } cases[] = {
        {"press", "usage: press <button> [p2]"},
        {"press p2", "usage: press <button> [p2]"},
        {"release", "usage: release <button> [p2]"},
        {"tap", "usage: tap <button> [frames] [p2]"},
        {"tap p2", "usage: tap <button> [frames] [p2]"},
        {"hold", "usage: hold <active-low-hex> [p2]"},
        {"hold zz", "usage: hold <active-low-hex> [p2]"},
        {"tap x", "...tap for 4 pad frame(s)"},
        {"tap x 0", "...tap for 4 pad frame(s)"},
        {"tap x many", "...tap for 4 pad frame(s)"},
        {"tap x 9", "...tap for 9 pad frame(s)"},
        {"tap x 9 p2", "...tap for 9 pad frame(s)"},
        {"press x", "... down"},
        {"release x", "... up"},
    };
    for (const auto& c : cases) {
        const std::string reply = one(c.line);
        if (c.reply.starts_with("...")) {
            EXPECT_TRUE(reply.starts_with("gamepad ") && endsWith(reply, c.reply.substr(3))) << c.line << ": " << reply;
        } else {
            EXPECT_EQ(reply, c.reply) << c.line;
        }
    }
    // Only checks that a '2' appears somewhere in the reply, not where.
    EXPECT_NE(one("press x p2").find("2"), std::string::npos) << "the second port is named in the reply";
}

TEST_F(DiagVerbs, HoldPressesTheClearBitsAndReleasesTheSetOnes) {
    // hold takes an active-low mask: all sixteen bits set in FFFF means no button is held, so
    // every part ends ' up'.
    const std::vector<std::string> none = parts(one("hold FFFF"));
    EXPECT_EQ(none.size(), 16u);
    EXPECT_TRUE(std::ranges::all_of(none, [](const std::string& p) { return endsWith(p, " up"); })) << one("hold FFFF");

    // FFFE clears only bit 0, so only the first part ends ' down'; ASSERT rather than EXPECT on
    // the count because the lines below index into the parts.
    const std::vector<std::string> one_ = parts(one("hold FFFE"));
    ASSERT_EQ(one_.size(), 16u);
    EXPECT_TRUE(endsWith(one_[0], " down")) << one_[0];
    EXPECT_TRUE(std::all_of(one_.begin() + 1, one_.end(), [](const std::string& p) { return endsWith(p, " up"); }));
}

TEST_F(DiagVerbs, PadRecordingReportsItsTotalAndCutsAtMostThat) {
    // Before any frame is captured the summary reports 0, and a save answers '(0 of 0 frames)'
    // with its reason for failing.
    EXPECT_EQ(one("padrec"), "padrec: 0 frames captured; 'padrec save <path> [nframes]' cuts a replay");
    EXPECT_EQ(one("padrec save " + file("empty.pad")),
              "padrec save -> " + file("empty.pad") + " (0 of 0 frames) FAILED: no pad frame has been captured yet");

    psx::input::PadRecordReplay& session = game->pad.session;
    // Five services of an all-released mask (active-low FFFF) give the session five frames to cut
    // from.
    session.configure({});
    for (int frame = 0; frame < 5; ++frame) {
        session.service(0, 0xFFFF);
    }
    ASSERT_EQ(session.totalFrames(), 5u);
    // A requested count above the total is held at the total, 999999 giving 5 of 5, while 3 cuts
    // to 3 of 5.
    EXPECT_EQ(one("padrec save " + file("all.pad") + " 999999"),
              "padrec save -> " + file("all.pad") + " (5 of 5 frames)");
    EXPECT_EQ(one("padrec save " + file("cut.pad") + " 3"), "padrec save -> " + file("cut.pad") + " (3 of 5 frames)");
    EXPECT_TRUE(std::filesystem::exists(file("cut.pad")));
    EXPECT_EQ(one("padrec save /tmp/x.pad", LineSource::http),
              "refused: a path sent to the debug server must be relative and stay inside the working directory: "
              "'/tmp/x.pad'");
}

TEST_F(DiagVerbs, HostInputVerbsAnswerTheirUsageOrTheInjectionsReply) {
    // A reply ending in '...' is checked as a prefix only, leaving its tail after 'at' unchecked.
    // 'key a' shows the defaults, a tap for 6 input turns with the name upper-cased, and 'mouse
    // wheel 2 -1' shows the reply lists dx before dy though the words give dy first.
    const struct {
        std::string_view line;
        std::string_view reply;  // exact, or a prefix ending in "..."
    } cases[] = {
        {"key", "usage: key <name|scancode> [down|up|tap] [frames]"},
        {"key a sideways", "usage: key <name|scancode> [down|up|tap] [frames]"},
        {"key a", "key A tap for 6 input turn(s)"},
        {"key a tap 2", "key A tap for 2 input turn(s)"},
        {"mouse wheel", "usage: mouse wheel <dy> [dx]"},
        {"mouse wheel 2", "mouse wheel 0,2 at..."},
        {"mouse wheel 2 -1", "mouse wheel -1,2 at..."},
        {"mouse move 3", "usage: mouse move <x> <y>"},
        {"mouse",
         "usage: mouse move <x> <y> | mouse <left|middle|right|x1|x2> [down|up|tap] [frames] | mouse wheel "
         "<dy> [dx]"},
        {"mouse left twice",
         "usage: mouse move <x> <y> | mouse <left|middle|right|x1|x2> [down|up|tap] [frames] | "
         "mouse wheel <dy> [dx]"},
        {"gamepad axis leftx", "usage: gamepad axis <name> <value>"},
        {"gamepad",
         "usage: gamepad <button> [down|up|tap] [frames] | gamepad axis <name> <value> | gamepad make "
         "<xbox|playstation|nintendo|generic>"},
        {"touch 0 move 1", "usage: touch <finger> <down|move|up|tap> <x> <y> [frames]"},
        {"touch 0 slide 1 2", "usage: touch <finger> <down|move|up|tap> <x> <y> [frames]"},
        {"touch x down 1 2", "usage: touch <finger> <down|move|up|tap> <x> <y> [frames]"},
    };
    for (const auto& c : cases) {
        const std::string reply = one(c.line);
        if (c.reply.ends_with("...")) {
            EXPECT_TRUE(reply.starts_with(c.reply.substr(0, c.reply.size() - 3))) << c.line << ": " << reply;
        } else {
            EXPECT_EQ(reply, c.reply) << c.line;
        }
    }
}

TEST_F(DiagVerbs, LogChannelsAndKnobs) {
    // Naming channels turns them on process-wide, as channel_on shows; 'debug' with no words
    // clears the list, reported as (none).
    EXPECT_EQ(one("debug otattr,perf"), "debug channels = otattr,perf");
    EXPECT_TRUE(keplin::channel_on("perf"));
    EXPECT_EQ(one("debug"), "debug channels = (none)");
    EXPECT_FALSE(keplin::channel_on("perf"));

    EXPECT_EQ(one("cvar"), "cvar <ORVANTA_NAME> <value> sets it for this run; `cvar <name>` clears it");
    // Setting a knob the registry knows answers ok, and ORVANTA_RENDER_PATH adds a second line
    // because the value is read at boot; naming the knob with no value clears it.
    EXPECT_EQ(run("cvar ORVANTA_RENDER_PATH device"),
              (std::vector<std::string>{"cvar ORVANTA_RENDER_PATH = device -> ok",
                                        "NOTE: read at boot; `renderpath device` switches the running renderer"}));
    EXPECT_EQ(one("cvar ORVANTA_RENDER_PATH"), "cvar ORVANTA_RENDER_PATH cleared -> ok");
    // The registry knows its names as written; the note is given however the name is spelt.
    EXPECT_EQ(run("cvar orvanta_render_path record"),
              (std::vector<std::string>{"cvar orvanta_render_path = record -> REJECTED",
                                        "NOTE: read at boot; `renderpath record` switches the running renderer"}));
    // An unknown knob name is rejected with the single result line and no note.
    EXPECT_EQ(one("cvar ORVANTA_NO_SUCH_KNOB 1"), "cvar ORVANTA_NO_SUCH_KNOB = 1 -> REJECTED");
    EXPECT_FALSE(run("cvars").empty());
}

TEST_F(DiagVerbs, TheRenderPathSwitchesLiveAndAWordNamingNoPathChangesNothing) {
    // The live renderer starts on record, and the word is matched without regard to case, as
    // DEVICE shows.
    EXPECT_EQ(one("renderpath"), "render path = record");
    EXPECT_EQ(one("renderpath DEVICE"), "render path = device");
    // An unknown word gets an error line and then the current path, which stays device.
    EXPECT_EQ(run("renderpath zz"), (std::vector<std::string>{"renderpath: 'zz' is not a path; valid: record | device",
                                                              "render path = device"}));
    EXPECT_EQ(one("renderpath record"), "render path = record");
}

TEST_F(DiagVerbs, TheLiveInternalResolutionTakesOnlyScalesTheRendererHas) {
    // Set to 2 first so each refused line can be shown to leave the value untouched.
    game->mods.ires = 2;
    // No word, a non-number, 5, a negative and a value far past the range all answer the usage
    // line; only 0 to 4 are taken, 0 meaning auto.
    for (const std::string_view line : {"setires", "setires x", "setires 5", "setires -1", "setires 4294967295"}) {
        EXPECT_EQ(one(line), "setires <0..4> (0 = auto)") << line;
        EXPECT_EQ(game->mods.ires, 2) << line;
    }
    EXPECT_EQ(one("setires 0"), "mods.ires = 0");
    EXPECT_EQ(one("setires 4"), "mods.ires = 4");
    EXPECT_EQ(game->mods.ires, 4);
}

TEST_F(DiagVerbs, PictureRequestsAreBoundedToVramAndToTheirCounts) {
    // A count of 0 is a usage error, 601 is over the 600-present cap, and a good request is armed
    // to write numbered PPM files into the named directory.
    EXPECT_EQ(one("preseq"), "preseq <N> [dir]");
    EXPECT_EQ(one("preseq 0 somewhere"), "preseq <N> [dir]");
    EXPECT_EQ(one("preseq 601"), "preseq REFUSED: at most 600 presents per request");
    EXPECT_EQ(one("preseq 2 " + file("seq")), "preseq armed: next 2 presents -> " + file("seq") + "/p%04d.ppm");

    EXPECT_EQ(one("vram"), "usage: vram <path> [x y w h] (VRAM is 1024x512)");
    EXPECT_EQ(one("vram " + file("all.png")), "vram (0,0 1024x512) -> " + file("all.png"));
    // A corner far past VRAM's must not size a picture from the request.
    EXPECT_EQ(one("vram " + file("corner.png") + " 1000 500 4000000 4000000"),
              "vram (1000,500 24x12) -> " + file("corner.png"));
    // The region is clamped to VRAM: the corner 1000,500 leaves only 24x12 before 1024x512, and a
    // corner at 5000,5000 clamps to 1024,512 with nothing left, so the verb fails and writes no
    // file.
    EXPECT_EQ(one("vram " + file("none.png") + " 5000 5000"),
              "vram FAILED: the region (1024,512 0x0) holds no pixels, nothing written to " + file("none.png"));
    EXPECT_TRUE(std::filesystem::exists(file("corner.png")));
    EXPECT_FALSE(std::filesystem::exists(file("none.png")));
    // A directory below a regular file can never be held: the sequence is not armed.
    EXPECT_EQ(one("preseq 2 " + file("all.png/seq")), "preseq FAILED: cannot use the directory " + file("all.png/seq") +
                                                          ", capture not armed: cannot be opened: Not a directory");

    // A word count of 100 is held at 64; each word prints as a space and four hex digits, so the
    // reply is the header plus 64 x 5 characters.
    const std::string wide = one("vkpix 0 0 100");
    EXPECT_TRUE(wide.starts_with("vkpix (0,0 x64): 0000 ")) << wide;
    EXPECT_EQ(wide.size(), std::string("vkpix (0,0 x64):").size() + 64 * 5);
    // A count of zero prints the header with no words, and with no arguments the verb reads one
    // word at 0,0.
    EXPECT_EQ(one("vkpix 3 4 0"), "vkpix (3,4 x0):");
    EXPECT_EQ(one("vkpix"), "vkpix (0,0 x1): 0000");

    // Absolute paths from http are refused for screenshots too, while the console's absolute path
    // is written and the reply names the current render path.
    EXPECT_EQ(one("shot /tmp/a.png", LineSource::http),
              "refused: a path sent to the debug server must be relative and stay inside the working directory: "
              "'/tmp/a.png'");
    EXPECT_TRUE(
        one("shot " + file("a.png")).starts_with("shot -> " + file("a.png") + " [render path = record] guest_scan="));
}

TEST_F(DiagVerbs, DumpRamWritesRamThenScratchpadOrSaysItCouldNot) {
    game->core.ram[7] = 0x5A;
    game->core.scratchpad[9] = 0xA5;
    // 2,097,152 bytes is 2 MiB of RAM and 1,024 the scratchpad; the reply's '(+ .spad)' names the
    // second file written beside the first.
    EXPECT_EQ(one("dumpram " + file("ram.bin")), "dumpram -> " + file("ram.bin") + " (+ .spad)");
    EXPECT_EQ(std::filesystem::file_size(file("ram.bin")), 2'097'152u);
    EXPECT_EQ(std::filesystem::file_size(file("ram.bin.spad")), 1'024u);

    // A path below a regular file can never be written.
    EXPECT_EQ(one("dumpram " + file("ram.bin/x.bin")), "dumpram: cannot write " + file("ram.bin/x.bin") +
                                                           ": cannot create the directory for '" +
                                                           file("ram.bin/x.bin") + "'");
}

// A dump that runs out of room (a file-size limit stands in for the full
// disk) says why and leaves the older dump whole.
TEST_F(DiagVerbs, ADumpThatRunsOutOfRoomKeepsTheOlderDump) {
    // ASSERT here because without a first dump there is no older file whose size could be kept.
    ASSERT_EQ(one("dumpram " + file("ram.bin")), "dumpram -> " + file("ram.bin") + " (+ .spad)");
    const std::uintmax_t older = std::filesystem::file_size(file("ram.bin"));
    game->core.ram[7] = 0x11;
    // 1 << 20 allows 1 MiB, half the 2 MiB image, so the write cannot finish.
    const std::string reply = oneWithRoomFor(1 << 20, "dumpram " + file("ram.bin"));
    EXPECT_TRUE(
        reply.starts_with("dumpram: cannot write " + file("ram.bin") + ": cannot dump guest RAM: could not write "))
        << reply;
    EXPECT_TRUE(reply.ends_with(": File too large")) << reply;
    // The older dump keeps its size, so the failed write did not land on it.
    EXPECT_EQ(std::filesystem::file_size(file("ram.bin")), older);
    // No file whose name holds '.orvanta-tmp.', the temporary marker seen in the padrec failure
    // reply, may be left behind.
    for (const auto& entry : std::filesystem::directory_iterator(directory)) {
        EXPECT_EQ(entry.path().string().find(".orvanta-tmp."), std::string::npos) << entry.path();
    }
}

// A card the player keeps where the endpoint writes (ORVANTA_CARD names it
// there): no path sent to the endpoint may name it, in any spelling.
TEST_F(DiagVerbs, NoPathSentToTheEndpointNamesThePlayersCard) {
    // Switching into the test directory makes the relative card path and the relative paths below
    // resolve there.
    const InDirectory inside(directory);
    knobtesting::RuntimeValue kept("ORVANTA_CARD", "scratch/debug/diag-verbs.mcr");
    // Three spellings that all name the same file once './' and doubled slashes are folded.
    for (const std::string path :
         {"scratch/debug/diag-verbs.mcr", "./scratch/debug/diag-verbs.mcr", "scratch//debug/./diag-verbs.mcr"}) {
        // Each of the three writing verbs is refused the card path over http.
        for (const std::string& line : {"dumpram " + path, "state save " + path, "vramraw " + path}) {
            EXPECT_EQ(one(line, LineSource::http),
                      "refused: '" + path +
                          "' names the player's memory card, which no path sent to the debug server may name")
                << line;
        }
    }
    EXPECT_FALSE(std::filesystem::exists("scratch/debug/diag-verbs.mcr"));
    // dumpram would also write a .spad file beside its path, so that name must be absent too.
    EXPECT_FALSE(std::filesystem::exists("scratch/debug/diag-verbs.mcr.spad"));
}

// A recording cut over the endpoint on a full disk says why (a file-size
// limit stands in for the full disk) and leaves nothing.
TEST_F(DiagVerbs, APadRecordingThatRunsOutOfRoomSaysWhy) {
    const InDirectory inside(directory);
    psx::input::PadRecordReplay& session = game->pad.session;
    session.configure({});
    for (int frame = 0; frame < 5; ++frame) {
        session.service(0, 0xFFFF);
    }
    // 16 bytes is too little for the recording, so the save fails; the reply shows it writes
    // through a temporary named with '.orvanta-tmp.' beside the target.
    const std::string reply =
        testsupport::text_with_room(16, [&] { return one("padrec save scratch/debug/full.pad", LineSource::http); });
    EXPECT_TRUE(
        reply.starts_with("padrec save -> scratch/debug/full.pad (5 of 5 frames) FAILED: could not write "
                          "scratch/debug/full.pad.orvanta-tmp."))
        << reply;
    EXPECT_TRUE(reply.ends_with(": File too large")) << reply;
    // is_empty throws if the directory is missing, so this also shows the verb created
    // scratch/debug and left nothing in it.
    EXPECT_TRUE(std::filesystem::is_empty("scratch/debug")) << "no recording and no temporary";
}

// A capture that has no room for its header says so and why, and leaves no
// torn file where a WAV was asked for.
TEST_F(DiagVerbs, AWavCaptureWithNoRoomSaysWhy) {
    const std::string path = file("full.wav");
    // 16 bytes of room is too little for the header, so opening the capture fails and the reply
    // carries the system's 'File too large'.
    EXPECT_EQ(oneWithRoomFor(16, "wav " + path),
              "wav: cannot open " + path + ": could not write " + path + ": File too large");
    EXPECT_FALSE(std::filesystem::exists(path));
}

TEST_F(DiagVerbs, StatesSessionAndMenuAnswerWhatTheMachineCanDo) {
    EXPECT_EQ(one("state"), "usage: state save <path> | state load <path>");
    // An unknown sub-word and a load without a path both answer with the usage line.
    EXPECT_EQ(one("state keep x.bin"), "usage: state save <path> | state load <path>");
    EXPECT_EQ(one("state load"), "usage: state save <path> | state load <path>");
    // A byte set before the refused load must survive it, showing a failed load leaves RAM as it
    // was.
    game->core.ram[0x100] = 0x42;
    const std::string refused = one("state load " + file("missing.bin"));
    EXPECT_TRUE(refused.starts_with("state load REFUSED: ")) << refused;
    // The reason after the prefix must be non-empty.
    EXPECT_GT(refused.size(), std::string("state load REFUSED: ").size());
    EXPECT_EQ(game->core.ram[0x100], 0x42);

    EXPECT_EQ(one("session"), "usage: session return");
    // With no title selector the return is refused and not recorded; once setReturnAvailable(true)
    // the same line is accepted and returnRequested turns true.
    EXPECT_EQ(one("session return"), "session return REFUSED: this product has no title selector");
    EXPECT_FALSE(game->sessionRun.returnRequested());
    game->sessionRun.setReturnAvailable(true);
    EXPECT_EQ(one("session return"), "session return requested");
    EXPECT_TRUE(game->sessionRun.returnRequested());

    // With no overlay initialised, the menu verb only reports that.
    EXPECT_EQ(one("menu"), "menu: overlay NOT initialised");
}

// The first bytes of a file, at most n; empty when there is no file.
std::string head(const std::filesystem::path& path, std::size_t n) {
    std::ifstream in(path, std::ios::binary);
    // Reading into a buffer of n and then cutting it to gcount gives a shorter string for a short
    // file and an empty one when the file cannot be opened.
    std::string bytes(n, '\0');
    in.read(bytes.data(), static_cast<std::streamsize>(n));
    bytes.resize(static_cast<std::size_t>(in.gcount()));
    return bytes;
}

// The whole file as bytes; empty when it cannot be opened.
std::string wholeFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST_F(DiagVerbs, WritingVerbsAnswerTheirUsageRefuseEscapingPathsAndWriteWhatTheySay) {
    constexpr std::string_view kRefused =
        "refused: a path sent to the debug server must be relative and stay inside the working directory: ";
    // Two sentinels at the top of the range: kNoFile means the file must not exist and kAnySize
    // means only its presence and first bytes are checked; any other value is an exact size.
    constexpr std::uintmax_t kNoFile = ~std::uintmax_t{0};
    constexpr std::uintmax_t kAnySize = kNoFile - 1;
    // Three owner rows, lost 0, 3 and 1 times: the listing puts the most lost first.
    for (const auto& [entry, seen, lost] :
         {std::array<unsigned, 3>{0x80010000, 2, 0}, std::array<unsigned, 3>{0x80020000, 3, 3},
          std::array<unsigned, 3>{0x80030000, 2, 1}}) {
        for (unsigned i = 0; i < seen; ++i) {
            game->ownerJournal.record(game->core, {.reason = psx::present::OwnerReason::Port, .entry = entry}, i < lost,
                                      0);
        }
    }
    // Points the owners journal at a directory inside the test's own, where the journal file
    // checked at the end is found.
    const knobtesting::RuntimeValue ownersDirectory("ORVANTA_OWNERS_DIR", file("owners"));
    // Absolute but inside the test directory: over http it is refused for being absolute, since
    // kRefused requires paths to be relative.
    const std::string escaping = (directory / "x.bin").string();
    std::ofstream(file("plain")) << "a regular file";
    const std::string below = file("plain") + "/x.bin";  // below a regular file: never writable

    // Cases run in order and share the machine: a.wav is closed when b.wav opens, and state load
    // reads the s.state saved just before it. 'owners 1' lists one row, while a non-numeric count
    // or 'write' lists all three; gpufault latches the device, checked after the loop.
    const struct {
        std::string line;
        LineSource source;
        std::vector<std::string> reply;  // exact lines; a line ending in "..." is a prefix
        std::string file;                // what the verb must write ("" none), checked once the machine is gone
        std::uintmax_t size;             // its size, kAnySize, or kNoFile when it must not exist
        std::string_view head;           // its first bytes
    } cases[] = {
        {"wav", LineSource::console, {"usage: wav <path>"}, "", 0, ""},
        {"wav " + escaping, LineSource::http, {std::string(kRefused) + "'" + escaping + "'"}, escaping, kNoFile, ""},
        {"wav ../a.wav", LineSource::http, {std::string(kRefused) + "'../a.wav'"}, "", 0, ""},
        // A WAV capture reopened elsewhere closes the first file with its header.
        {"wav " + file("a.wav"),
         LineSource::console,
         {"wav -> " + file("a.wav")},
         file("a.wav"),
         44,
         std::string_view("RIFF\x24\0\0\0WAVEfmt ", 16)},
        {"wav " + file("b.wav"), LineSource::console, {"wav -> " + file("b.wav")}, file("b.wav"), 44, "RIFF"},
        {"wav " + below,
         LineSource::console,
         {"wav: cannot open " + below + ": could not create ..."},
         below,
         kNoFile,
         ""},
        {"spu", LineSource::console, {"usage: spu <path>"}, "", 0, ""},
        {"spu " + escaping, LineSource::http, {std::string(kRefused) + "'" + escaping + "'"}, escaping, kNoFile, ""},
        {"spu " + file("spu.bin"),
         LineSource::console,
         {"spu -> " + file("spu.bin") + " bytes={size} samples=0 nonzero=0 peak=0"},
         file("spu.bin"),
         kAnySize,
         ""},
        {"spu " + below, LineSource::console, {"spu REFUSED: ..."}, below, kNoFile, ""},
        {"vramraw", LineSource::console, {"usage: vramraw <path>"}, "", 0, ""},
        {"vramraw " + escaping,
         LineSource::http,
         {std::string(kRefused) + "'" + escaping + "'"},
         escaping,
         kNoFile,
         ""},
        {"vramraw " + file("vram.raw"),
         LineSource::console,
         {"vramraw -> " + file("vram.raw")},
         file("vram.raw"),
         1024 * 512 * 2,
         std::string_view("\x34\x12\0\0", 4)},
        {"vkshot " + escaping, LineSource::http, {std::string(kRefused) + "'" + escaping + "'"}, escaping, kNoFile, ""},
        // The device's picture of the displayed rectangle, 320x240 before any display setting.
        {"vkshot " + file("vk.png"),
         LineSource::console,
         {"vkshot -> " + file("vk.png")},
         file("vk.png"),
         kAnySize,
         std::string_view("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR\0\0\x01\x40\0\0\0\xf0", 24)},
        {"pshot " + escaping, LineSource::http, {std::string(kRefused) + "'" + escaping + "'"}, escaping, kNoFile, ""},
        // Nothing was presented: the reply names the path all the same and the log says why nothing was written.
        // No window, so no present image: the reply says so, where it once named the file as written.
        {"pshot " + file("p.png"),
         LineSource::console,
         {"pshot FAILED: no present image yet, nothing captured for " + file("p.png")},
         file("p.png"),
         kNoFile,
         ""},
        {"state save", LineSource::console, {"usage: state save <path> | state load <path>"}, "", 0, ""},
        {"state save " + escaping,
         LineSource::http,
         {std::string(kRefused) + "'" + escaping + "'"},
         escaping,
         kNoFile,
         ""},
        {"state save " + file("s.state"),
         LineSource::console,
         {"state saved " + file("s.state")},
         file("s.state"),
         kAnySize,
         std::string_view("PSXSTATE", 8)},
        {"state load " + file("s.state"), LineSource::console, {"state loaded " + file("s.state")}, "", 0, ""},
        {"state save " + below, LineSource::console, {"state save REFUSED: ..."}, below, kNoFile, ""},
        {"owners",
         LineSource::console,
         {"3 row(s), most intervals lost first", "     3 lost      3 seen Port ...", "     1 lost      2 seen Port ...",
          "     0 lost      2 seen Port ..."},
         "",
         0,
         ""},
        {"owners 1", LineSource::console, {"3 row(s), most intervals lost first", "     3 lost ..."}, "", 0, ""},
        {"owners many",
         LineSource::console,
         {"3 row(s), most intervals lost first", "     3 lost ...", "     1 lost ...", "     0 lost ..."},
         "",
         0,
         ""},
        {"owners write",
         LineSource::console,
         {"3 row(s), most intervals lost first", "     3 lost ...", "     1 lost ...", "     0 lost ..."},
         "",
         0,
         ""},
        {"gpufault",
         LineSource::console,
         {"the presentation device is latched off; the session ends at its next step"},
         "",
         0,
         ""},
    };
    // Set before the cases run so vramraw's file starts with this word, low byte first: 34 12.
    game->core.gpu->vram()[0] = 0x1234;
    // Captured so the log line explaining the failed pshot can be checked after the loop.
    testsupport::LogCapture log;
    for (const auto& c : cases) {
        const std::vector<std::string> reply = run(c.line, c.source);
        // ASSERT stops this case on a line-count mismatch, since the loop below indexes both
        // vectors by position.
        ASSERT_EQ(reply.size(), c.reply.size()) << c.line << ": " << (reply.empty() ? "" : reply.front());
        for (std::size_t i = 0; i < reply.size(); ++i) {
            std::string expected = c.reply[i];
            // {size} stands for the written file's real size, read from disk after the verb ran,
            // here spu.bin's byte count.
            if (const std::size_t at = expected.find("{size}"); at != std::string::npos) {
                expected.replace(at, 6, std::to_string(std::filesystem::file_size(c.file)));
            }
            if (expected.ends_with("...")) {
                // A prefix line must match its text before the dots and the reply must run longer
                // than the expected string with its dots, so something follows the prefix.
                EXPECT_TRUE(reply[i].starts_with(expected.substr(0, expected.size() - 3)) &&
                            reply[i].size() > expected.size())
                    << c.line << ": " << reply[i];
            } else {
                EXPECT_EQ(reply[i], expected) << c.line;
            }
        }
    }
    EXPECT_TRUE(log.contains("no present image yet, nothing captured for " + file("p.png")));
    EXPECT_TRUE(game->device.faultLatched());
    EXPECT_TRUE(game->device.faultText().ends_with("at control channel: latched through the control channel"))
        << game->device.faultText();
    // Reads spu.bin, up to 1 MiB, and feeds it to the SPU state loader on the live machine; a
    // successful load shows spu wrote the SPU's state.
    const std::vector<std::uint8_t> spu = [&] {
        const std::string bytes = head(file("spu.bin"), 1 << 20);
        return std::vector<std::uint8_t>(bytes.begin(), bytes.end());
    }();
    std::string error;
    EXPECT_TRUE(psx::state::KitDeviceState().load(game->core, psx::state::KitDevice::spu, spu, error))
        << "the file is the SPU's state: " << error;

    // The machine is destroyed before the files are checked, so anything it still held open, the
    // b.wav capture among them, is finished first.
    game.reset();
    for (const auto& c : cases) {
        if (c.file.empty()) {
            continue;
        }
        if (c.size == kNoFile) {
            EXPECT_FALSE(std::filesystem::exists(c.file)) << c.line;
            continue;
        }
        ASSERT_TRUE(std::filesystem::exists(c.file)) << c.line;
        // kAnySize skips only the size; the first bytes are still compared, and an empty head
        // compares nothing.
        if (c.size != kAnySize) {
            EXPECT_EQ(std::filesystem::file_size(c.file), c.size) << c.line;
        }
        EXPECT_EQ(head(c.file, c.head.size()), c.head) << c.line;
    }
    const std::filesystem::directory_iterator owners(file("owners"));
    // ASSERT that the directory has an entry, since dereferencing the end iterator below would be
    // undefined.
    ASSERT_NE(owners, std::filesystem::directory_iterator());
    const std::string journal = wholeFile(owners->path());
    EXPECT_EQ(std::count(journal.begin(), journal.end(), '\n'), 3) << "one JSON line per row";
    EXPECT_TRUE(journal.starts_with("{\"title\":")) << journal;
}

TEST_F(DiagVerbs, AnXaDumpNeedsItsWordsABoundedLengthAndADisc) {
    // Three words are too few and a non-numeric channel is a usage error; 601 seconds exceeds the
    // 600-second cap, and a well-formed request fails only because no disc is open.
    EXPECT_EQ(one("xadump 1 20"), "usage: xadump <channel> <lba> <path> [seconds]");
    EXPECT_EQ(one("xadump one 20 x.wav"), "usage: xadump <channel> <lba> <path> [seconds]");
    EXPECT_EQ(one("xadump 1 20 x.wav 601"), "xadump REFUSED: at most 600 seconds per capture");
    EXPECT_EQ(one("xadump 1 20 " + file("x.wav")), "xadump: no disc is open");
}

}  // namespace
