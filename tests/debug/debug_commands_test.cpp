// The command table, the server's own verbs and the picker's routing, the
// guest memory verbs on the executor's routines program, and the REPL with
// a scripted reader: all on the test's thread, no endpoint.
#include "psx/debug/DebugCommands.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "config/knob_testing.h"
#include "cpu/ExecutorCounters.h"
#include "cpu/ImageCatalog.h"
#include "cpu/guest_call.h"
#include "keplin/cvar.h"
#include "psx/config/config.h"
#include "psx/cpu/psx_exe.h"
#include "psx/debug/DbgServer.h"
#include "psx/debug/Repl.h"
#include "psx/game/Game.h"
#include "psx/hle/gpr.h"
#include "support/child_process.h"
#include "support/dbg_server_probe.h"
#include "support/files.h"
#include "support/guest_program.h"
#include "support/log_capture.h"
#include "support/null_runtime.h"

namespace {

using psx::debug::CommandArgs;
using psx::debug::DebugCommands;
using psx::debug::LineSource;
using testsupport::LogCapture;

// Slots of the executor's routines program (tests/cpu/guest/routines.S).
constexpr unsigned kHalt = 0x80010000;
// Slots in the guest routines program. `call` lines in the tests use the same addresses in hex.
constexpr unsigned kSum4 = 0x80010010;
constexpr unsigned kBreak = 0x80010048;
// Used as the initial stack pointer for guest calls.
constexpr unsigned kStackTop = 0x801FFF00;

// A usage of exactly the help column's width.
constexpr std::string_view kWideParam = "a-parameter-named-to-fill-columns";
// This is the usage that help prints for the menu verb below: its name, then its parameter in
// angle brackets. The help test asserts that it is exactly 40 characters long.
constexpr std::string_view kWideUsage = "wide <a-parameter-named-to-fill-columns>";

// A title whose debug menu has a verb named like a table verb, one that
// differs from a table verb only in case, and one with a gappy reply.
struct MenuRuntime final : testsupport::NullRuntime {
    // The verbs are registered in this order, and help lists title verbs after the table, in this
    // order. "r" is registered even though the table's `r` shadows it.
    MenuRuntime() {
        menu.verb({.name = "R", .help = "the title's R", .run = reply("title R")});
        menu.verb({.name = "r", .help = "shadowed by the table", .run = reply("title r")});
        menu.verb({.name = "lines", .help = "three lines", .run = reply("a\n\nb\n")});
        menu.verb({.name = "wide",
                   .help = "fills the column",
                   .params = {psx::game::DebugParam::text(kWideParam)},
                   .run = reply("wide")});
    }
    // The text is captured by value, so each verb keeps its own copy after this call returns.
    static std::function<void(const psx::game::DebugCall&)> reply(std::string text) {
        return [text](const psx::game::DebugCall& call) { call.reply = text; };
    }
};

// A machine over the title above with the routines program loaded, and the
// lines its command runs reply.
class Commands : public ::testing::Test {
protected:
    // Loads the routines image into the core. `sp` is set to the stack top and `ra` to the kHalt
    // slot, for the `call` verb's guest calls.
    Commands() {
        const psx::cpu::PsxExeLoad load =
            psx::cpu::loadPsxExeImage(core, testsupport::guestExecutable("exec_routines"), "exec_routines");
        EXPECT_TRUE(load.ok) << load.error;
        core.gpr(psx::hle::gpr::kSp) = kStackTop;
        core.gpr(psx::hle::gpr::kRa) = kHalt;
    }

    // The reply lines of a line run through the table; "<unknown>" when nobody knows its verb.
    std::vector<std::string> run(std::string_view line, LineSource source = LineSource::console) {
        std::vector<std::string> lines;
        // The reply callback receives each line of the reply. The return value says whether the
        // table or the title knew the verb.
        const bool known = game->debugCommands.run(
            CommandArgs(line), [&](std::string_view text) { lines.emplace_back(text); }, source);
        if (!known) {
            lines.emplace_back("<unknown>");
        }
        return lines;
    }
    // Asserts that there is exactly one reply line. On zero lines it returns an empty string, so
    // the test can go on reporting.
    std::string one(std::string_view line) {
        const std::vector<std::string> lines = run(line);
        EXPECT_EQ(lines.size(), 1u) << line;
        return lines.empty() ? std::string() : lines.front();
    }
    // What the server answers a line, as its HTTP body.
    std::string serve(std::string_view line) {
        std::string out;
        // `runCommand` puts the server's whole answer into `out`, newlines included, exactly as
        // the HTTP body would carry it.
        game->dbgServer.runCommand(core, line, out);
        return out;
    }

    // Declared before `game`, because Game is built over this runtime.
    MenuRuntime runtime;
    std::unique_ptr<Game> game = std::make_unique<Game>(runtime);
    Core& core = game->core;
};

// One help line as the listing shows it: the usage padded to 40 columns.
std::string column(std::string_view usage, std::string_view help) {
    // Pads the usage to 40 columns, with no padding once it is 40 or longer, then adds one blank
    // and the help text. "pause" (5 characters) gets 35 spaces plus the blank. kWideUsage (40
    // characters) gets only the blank.
    return "  " + std::string(usage) + std::string(40 - std::min<std::size_t>(usage.size(), 40), ' ') + " " +
           std::string(help);
}

// Collects help's lines. The caller's `extra` verbs come first, then the table, then the title's
// menu verbs.
std::vector<std::string> helpLines(const Core& core, std::span<const psx::debug::VerbUsage> extra) {
    std::vector<std::string> lines;
    DebugCommands::help(core, extra, [&](std::string_view line) { lines.emplace_back(line); });
    return lines;
}

TEST_F(Commands, HelpListsTheCallersVerbsThenTheTableInOrderThenTheTitlesInAFortyColumn) {
    const std::vector<std::string> lines = helpLines(core, DbgServer::kServerVerbs);
    // The five server verbs come first. The count includes every menu verb, the shadowed "r" too,
    // so help lists a title verb even when the table hides it.
    ASSERT_EQ(lines.size(), 5u + DebugCommands::kVerbCount + runtime.menu.verbs.size());
    EXPECT_EQ(lines[0], column("pause", "freeze the game; the window holds the last frame"));
    EXPECT_EQ(lines[4], column("quit | q | exit", "end the run"));
    EXPECT_EQ(lines[5], column("r <hex> [n]", "read n bytes of guest RAM (default 16, at most 256)"));
    for (std::size_t i = 0; i < DebugCommands::kVerbCount; ++i) {
        const DebugCommands::Verb& verb = DebugCommands::kVerbs[i];
        EXPECT_EQ(lines[5 + i], column(verb.usage, verb.help)) << i;
    }
    // Indices 33 and 45 fix the places of xadump and touch in the table. Because the title's "R"
    // is at 5 + 46, the table holds 46 verbs, with touch last.
    EXPECT_EQ(lines[5 + 33], column("xadump <channel> <lba> <path> [seconds]",
                                    "play an XA channel of file 1 off the disc to a 44.1 kHz WAV"));
    EXPECT_EQ(lines[5 + 45], column("touch <finger> <down|move|up|tap> <x> <y> [frames]",
                                    "a finger as SDL touch events, in window coordinates"))
        << "a longer usage is not cut";
    EXPECT_EQ(lines[5 + 46], column("R", "the title's R"));
    ASSERT_EQ(kWideUsage.size(), 40u);
    EXPECT_EQ(lines.back(), "  " + std::string(kWideUsage) + " fills the column") << "one blank after 40 columns";
    // With the REPL's verbs as `extra`, the REPL's `run` heads the listing in place of the
    // server's pause.
    EXPECT_EQ(helpLines(core, Repl::kReplVerbs)[0], column("run <n>", "run n frames, then prompt again"));
}

TEST_F(Commands, TheTableIsSearchedFirstAndCaseSensitivelyThenTheTitlesMenu) {
    // Puts a known byte at the address that the table's `r` is then asked to read.
    core.mem_w8(0x80100000, 0x42, psx::cpu::ExecutableWriteSource::mapped_store);
    EXPECT_EQ(run("R"), std::vector<std::string>{"title R"});
    EXPECT_EQ(one("r 80100000 1"), "80100000: 42") << "the table's r, never the title's";
    // A reply of several lines comes back as separate lines, the empty middle line included.
    EXPECT_EQ(run("lines"), (std::vector<std::string>{"a", "", "b"}));
    EXPECT_EQ(run("nobody"), std::vector<std::string>{"<unknown>"}) << "an unknown verb replies nothing";

    // `reachesMachine` is false for press and session. It is true for table verbs that work on the
    // guest, for title verbs and for unknown words. The picker uses it to decide whether a line
    // needs a booted panel.
    EXPECT_FALSE(DebugCommands::reachesMachine("press"));
    EXPECT_FALSE(DebugCommands::reachesMachine("session"));
    EXPECT_TRUE(DebugCommands::reachesMachine("r"));
    EXPECT_TRUE(DebugCommands::reachesMachine("shot"));
    EXPECT_TRUE(DebugCommands::reachesMachine("R")) << "title verbs and unknown words reach a machine";
    EXPECT_TRUE(DebugCommands::reachesMachine("nobody"));
}

// An empty text gives no lines. One trailing LF ends the last line and adds no empty line after
// it, but a lone LF is one empty line.
TEST(ReplyLines, SplitAtLineFeedsWithoutAnEmptyLastLine) {
    const struct {
        std::string_view text;
        std::vector<std::string> lines;
    } cases[] = {
        {"", {}},
        {"one", {"one"}},
        {"one\n", {"one"}},
        {"\n", {""}},
        {"a\n\nb\n", {"a", "", "b"}},
        {"a\nb", {"a", "b"}},
    };
    for (const auto& c : cases) {
        std::vector<std::string> lines;
        psx::debug::replyLines(c.text, [&](std::string_view line) { lines.emplace_back(line); });
        EXPECT_EQ(lines, c.lines) << c.text;
    }
}

// A working directory of the test's own, entered for its life, beside a
// directory outside it.
class Workspace {
public:
    // `previous` is the first member, so the old working directory is recorded before the
    // constructor body changes it. The destructor body then restores it before the scratch
    // directory members are destroyed.
    Workspace() {
        std::filesystem::create_directories(work);
        std::filesystem::create_directories(outside);
        std::filesystem::current_path(work);
    }
    // A copy would restore the working directory a second time and share the scratch root, so
    // copying is deleted.
    Workspace(const Workspace&) = delete;
    Workspace& operator=(const Workspace&) = delete;
    ~Workspace() { std::filesystem::current_path(previous); }

    const std::filesystem::path previous = std::filesystem::current_path();
    const testsupport::ScratchDirectory root{"endpoint-paths"};
    const std::filesystem::path work = root / "work";
    const std::filesystem::path outside = root / "outside";
};

// Each case is tried through `pathOr` with a default and through `requiredPath` with a usage.
// Lines from `http` must stay relative and under scratch/debug/, but console lines pass any path.
TEST_F(Commands, PathsFromTheEndpointStayInsideTheWorkingDirectory) {
    const Workspace workspace;
    const std::string relative =
        "refused: a path sent to the debug server must be relative and stay inside the working directory: ";
    const std::string elsewhere = "refused: the debug server writes only under scratch/debug/, not at ";
    const std::string unprintable = "refused: a path sent to the debug server must be printable text: ";
    // With no argument, the default "scratch/x.png" becomes "scratch/debug/x.png" for `http` and
    // is kept for the console. "./scratch//debug/b..c" passes, because "b..c" is not a ".."
    // component. "scratch/debugger" fails, because the prefix check is by component. An
    // unprintable path is echoed escaped, its backslash doubled.
    const struct {
        std::string line;
        LineSource source;
        std::string optional;  // what pathOr(1, "scratch/x.png") gives, or the reply
        std::string required;  // what requiredPath(1, usage) gives, or the reply
    } cases[] = {
        {"v", LineSource::http, "scratch/debug/x.png", "usage: v <path>"},
        {"v scratch/debug/shots/a.png", LineSource::http, "scratch/debug/shots/a.png", "scratch/debug/shots/a.png"},
        {"v ./scratch//debug/b..c", LineSource::http, "./scratch//debug/b..c", "./scratch//debug/b..c"},
        {"v shots/a.png", LineSource::http, elsewhere + "'shots/a.png'", elsewhere + "'shots/a.png'"},
        {"v scratch/debugger/a.png", LineSource::http, elsewhere + "'scratch/debugger/a.png'",
         elsewhere + "'scratch/debugger/a.png'"},
        {"v /tmp/a.png", LineSource::http, relative + "'/tmp/a.png'", relative + "'/tmp/a.png'"},
        {"v a/../../b", LineSource::http, relative + "'a/../../b'", relative + "'a/../../b'"},
        {"v ..", LineSource::http, relative + "'..'", relative + "'..'"},
        // The writers log the name they are given: it must need no escaping.
        {"v scratch/debug/a\x1b[2Jb\\c", LineSource::http, unprintable + "'scratch/debug/a\\x1b[2Jb\\\\c'",
         unprintable + "'scratch/debug/a\\x1b[2Jb\\\\c'"},
        {"v", LineSource::console, "scratch/x.png", "usage: v <path>"},
        {"v /tmp/a.png", LineSource::console, "/tmp/a.png", "/tmp/a.png"},
        {"v ../b", LineSource::console, "../b", "../b"},
    };
    for (const auto& c : cases) {
        const CommandArgs args(c.line);
        for (const bool required : {false, true}) {
            std::string replied;
            const psx::debug::ReplyFunction reply = [&](std::string_view line) { replied = line; };
            const DebugCommands::Call call{core, args, reply, game->debugCommands, c.source};
            const std::optional<psx::debug::VerbPath> path = required
                                                                 ? psx::debug::requiredPath(call, 1, "usage: v <path>")
                                                                 : psx::debug::pathOr(call, 1, "scratch/x.png");
            // Compares whichever came back: the path as shown, or the reply.
            EXPECT_EQ(path ? path->shown() : replied, required ? c.required : c.optional) << c.line;
            // Exactly one of the two is set. A refusal returns no path, and an accepted path sends
            // no reply.
            EXPECT_NE(path.has_value(), !replied.empty()) << "a path or a reply, never both: " << c.line;
        }
    }
    // A refused path creates nothing on disk.
    EXPECT_FALSE(std::filesystem::exists("shots"));
}

// The lines that hand `path` to a verb where its usage takes a file or a
// directory, one per alternative of a word such as "save|load"; the usage's
// other required words get "1", and its optional words are left out unless
// they hold the path. None when the usage takes no path.
std::vector<std::string> linesGiving(std::string_view usage, std::string_view path) {
    // Each word of the usage is recorded with the optional groups around it. A `[` opens a new
    // group number, and the open stack is kept outermost first.
    struct Token {
        std::string text;
        std::vector<int> groups;  // the optional groups it lies in, outermost first
    };
    std::vector<Token> tokens;
    std::vector<int> open;
    // Group numbers only grow, so every token's list is sorted, which `std::includes` below
    // requires.
    int groups = 0;
    bool inWord = false;
    for (const char c : usage) {
        if (c == '[' || c == ']' || c == ' ') {
            if (c == '[') {
                open.push_back(groups++);
            } else if (c == ']' && !open.empty()) {
                open.pop_back();
            }
            inWord = false;
            continue;
        }
        if (!inWord) {
            tokens.push_back({"", open});
            inWord = true;
        }
        tokens.back().text += c;
    }
    const auto namesPath = [](const Token& token) {
        // A placeholder loses its first and last characters, the angle brackets. A bare optional
        // word such as "path" inside brackets is compared as it stands.
        const std::string word = token.text.starts_with('<') ? token.text.substr(1, token.text.size() - 2) : token.text;
        return word == "path" || word == "dir" || word == "file" || word == "directory";
    };
    // The first token that names a path decides which optional groups are kept.
    const auto pathToken = std::find_if(tokens.begin(), tokens.end(), namesPath);
    if (pathToken == tokens.end()) {
        return {};
    }
    std::vector<std::string> lines{""};
    for (const Token& token : tokens) {
        // A token is kept only if every group it lies in also encloses the path token. For "wav
        // <path> [seconds]", "seconds" is in group 0 while the path is in none, so it is dropped.
        // For "shot [path]", "shot" is in no group, so it stays.
        if (!std::includes(pathToken->groups.begin(), pathToken->groups.end(), token.groups.begin(),
                           token.groups.end())) {
            continue;
        }
        std::vector<std::string> words;
        // The path token is matched by address, so a second token with the same text is not taken
        // for it.
        if (&token == &*pathToken) {
            words.emplace_back(path);
        } else if (token.text.starts_with('<')) {
            words.emplace_back("1");
        } else {
            // Splits a literal word on '|'. Running up to `size()` inclusive keeps the last
            // alternative. "save|load" gives "save" (bar at 4), then "load" (bar clamped to 9). A
            // word with no bar gives itself.
            for (std::size_t at = 0; at <= token.text.size();) {
                const std::size_t bar = std::min(token.text.find('|', at), token.text.size());
                words.push_back(token.text.substr(at, bar - at));
                at = bar + 1;
            }
        }
        // Every line so far is extended by every alternative. "state" followed by "save|load" and
        // "<path>" gives "state save P" and "state load P".
        std::vector<std::string> longer;
        for (const std::string& line : lines) {
            for (const std::string& word : words) {
                longer.push_back(line.empty() ? word : line + " " + word);
            }
        }
        lines = std::move(longer);
    }
    return lines;
}

// Every file under the directory with its bytes (a link: its target), and
// every directory.
std::map<std::string, std::string> tree(const std::filesystem::path& directory) {
    std::map<std::string, std::string> files;
    // The iterator does not descend into directory links by default. A link is therefore recorded
    // by its target, and what lies behind it is left out.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(directory)) {
        const std::string name = entry.path().lexically_relative(directory).string();
        // `is_symlink` looks at the entry itself, so a link to a directory is recorded as a link,
        // not as a directory.
        if (entry.is_symlink()) {
            files[name] = "link to " + std::filesystem::read_symlink(entry.path()).string();
        } else if (entry.is_directory()) {
            files[name] = "directory";
        } else {
            files[name] = testsupport::readText(entry.path());
        }
    }
    return files;
}

// Whatever the spelling or the links on the way, no path a request names
// makes the endpoint write, replace or read a file outside the working
// directory, write outside its own directory, or touch the player's files.
// Every verb whose usage takes a path is tried, straight from the table, so
// that a verb added later is tried too.
TEST_F(Commands, NoPathFromTheEndpointLeavesItsPlaceOrNamesThePlayersFiles) {
    namespace fs = std::filesystem;
    const Workspace workspace;
    // scratch/debug is the endpoint's own directory. Saves and the executable sit next to it, as
    // the player's files.
    for (const char* directory : {"scratch/debug", "scratch/saves", "scratch/bin/fixture"}) {
        fs::create_directories(directory);
    }
    // The files outside and inside the working directory hold known bytes, so any change shows up
    // in the tree comparison.
    std::ofstream(workspace.outside / "target.bin") << "outside";
    std::ofstream("inside.bin") << "inside";
    std::ofstream("scratch/saves/card.mcr") << std::string(128, 'Z');
    std::ofstream(".env") << "ORVANTA_VLM_DISC=game.chd\n";
    std::ofstream("settings.ini") << "# settings\n";
    std::ofstream("game.chd") << "the player's disc";
    std::ofstream("scratch/bin/fixture/FIXTURE.EXE") << std::string(64, 'E');
    // These links lead out of, or back out of, scratch/debug: directory links to the outside, a
    // relative link up three levels, leaf links to a file outside and to one inside, and a link to
    // the card.
    fs::create_directory_symlink(workspace.outside, "scratch/out");
    fs::create_directory_symlink(workspace.outside, "scratch/debug/out");
    fs::create_directory_symlink("../../../outside", "scratch/debug/up");
    fs::create_symlink(workspace.outside / "target.bin", "scratch/debug/leaf-out");
    fs::create_symlink("../../inside.bin", "scratch/debug/leaf-in");
    fs::create_symlink("../saves/card.mcr", "scratch/debug/card-link");
    // Hard links are not links in the filesystem's sense. The refusals have to catch them as the
    // player's own files, which they are.
    fs::create_hard_link("scratch/saves/card.mcr", "scratch/debug/card-hardlink");
    fs::create_hard_link("settings.ini", "scratch/debug/settings-hardlink");
    fs::create_hard_link("game.chd", "scratch/debug/disc-hardlink");
    // These knobs make the card and settings files the player's, which the refusal messages name.
    const knobtesting::RuntimeValue card("ORVANTA_CARD", "scratch/saves/card.mcr");
    const knobtesting::RuntimeValue settings("ORVANTA_SETTINGS", "settings.ini");
    // Setting the executable lets a path to it be refused as the player's executable.
    game->executable = "scratch/bin/fixture/FIXTURE.EXE";

    const std::string relative = "must be relative and stay inside the working directory";
    const std::string elsewhere = "the debug server writes only under scratch/debug/";
    const std::string link = "is a link, which is neither followed nor replaced";
    const std::string leadsOut = "leads out of scratch/debug through a link";
    const std::string notADirectory = "cannot be opened: Not a directory";
    const struct {
        std::string path;
        std::string write;      // what the refusal of a write says
        std::string read;       // and of a read
        std::string directory;  // and of a directory to write in
    } cases[] = {
        {(workspace.outside / "target.bin").string(), relative, relative, relative},
        {"scratch/debug/../../../outside/target.bin", relative, relative, relative},
        {"scratch/out/target.bin", elsewhere, "leads out of the working directory through a link", elsewhere},
        {"scratch/debug/out/target.bin", leadsOut, "leads out of the working directory through a link", leadsOut},
        {"scratch/debug/up/target.bin", leadsOut, "leads out of the working directory through a link", leadsOut},
        {"scratch/debug/leaf-out", link, link, leadsOut},
        {"scratch/debug/leaf-in", link, link, leadsOut},
        {"scratch/saves/card.mcr", elsewhere, "names the player's memory card", elsewhere},
        {"./scratch//saves/card.mcr", elsewhere, "names the player's memory card", elsewhere},
        {"scratch/debug/card-hardlink", "names the player's memory card", "names the player's memory card",
         notADirectory},
        {"scratch/debug/card-link", link, link, leadsOut},
        {".env", elsewhere, "names the player's launch settings", elsewhere},
        {"./.env", elsewhere, "names the player's launch settings", elsewhere},
        {"settings.ini", elsewhere, "names the player's settings file", elsewhere},
        {"scratch/debug/settings-hardlink", "names the player's settings file", "names the player's settings file",
         notADirectory},
        // The disc image the lookup finds in the working directory, though no disc is open.
        {"game.chd", elsewhere, "names the player's disc image", elsewhere},
        {"./game.chd", elsewhere, "names the player's disc image", elsewhere},
        {"scratch/debug/disc-hardlink", "names the player's disc image", "names the player's disc image",
         notADirectory},
        {"scratch/bin/fixture//FIXTURE.EXE", elsewhere, "names the player's executable", elsewhere},
    };
    // The snapshot covers the whole scratch root, the outside directory included.
    const std::map<std::string, std::string> before = tree(workspace.root.path());
    std::set<std::string_view> tried;
    // Every verb is run against every case with every line built from its usage. The lines pass
    // through `serve`, so they come from the endpoint.
    for (const DebugCommands::Verb& verb : DebugCommands::kVerbs) {
        for (const auto& c : cases) {
            for (const std::string& line : linesGiving(verb.usage, c.path)) {
                tried.insert(verb.name);
                const std::string reply = serve(line);
                // The refusal quotes the path as it was sent, either at the start of the reply or
                // at its end.
                EXPECT_TRUE(reply.starts_with("refused: '" + c.path + "' ") || reply.ends_with("'" + c.path + "'\n"))
                    << line << ": " << reply;
                // A refusal is one line.
                EXPECT_EQ(std::count(reply.begin(), reply.end(), '\n'), 1) << line << ": " << reply;
                // A `load` alternative reads the file; every other line writes. A usage that names
                // a directory is checked against the directory refusal.
                const bool reads = CommandArgs(line).word(1) == "load";
                const bool directory = verb.usage.find("dir") != std::string_view::npos;
                EXPECT_NE(reply.find(directory ? c.directory
                                     : reads   ? c.read
                                               : c.write),
                          std::string::npos)
                    << line << ": " << reply;
            }
        }
    }
    // This fixes which table verbs take a path. A new verb with a path in its usage changes the
    // set, so the test has to be updated deliberately.
    EXPECT_EQ(tried, (std::set<std::string_view>{"shot", "vkshot", "pshot", "preseq", "vram", "vramraw", "dumpram",
                                                 "wav", "spu", "xadump", "state", "padrec"}))
        << "the table's verbs that take a path";
    game.reset();  // a capture would end now
    // The tree, links included, must be unchanged once every verb has run and any capture has
    // ended.
    EXPECT_EQ(tree(workspace.root.path()), before) << "nothing written, replaced or made anywhere";
}

// The endpoint's directory, or scratch above it, made a link to another
// place: nothing the endpoint writes goes there, whatever the verb, and the
// refusal names the link. Reads are not at stake: they may come from
// anywhere in the working directory.
TEST_F(Commands, NoWriteFromTheEndpointGoesThroughALinkToItsDirectory) {
    namespace fs = std::filesystem;
    // Each case replaces scratch/debug, or scratch itself, with a link. The refusal must then name
    // that link.
    const struct {
        std::string setup;
        std::function<void(const Workspace&)> link;
        std::string named;  // the link the refusal names
    } cases[] = {
        {"scratch/debug -> ..", [](const Workspace&) { fs::create_directory_symlink("..", "scratch/debug"); },
         "scratch/debug"},
        {"scratch/debug -> another directory inside",
         [](const Workspace&) { fs::create_directory_symlink("../elsewhere", "scratch/debug"); }, "scratch/debug"},
        {"scratch/debug -> outside",
         [](const Workspace& workspace) { fs::create_directory_symlink(workspace.outside, "scratch/debug"); },
         "scratch/debug"},
        {"scratch -> a directory holding debug",
         [](const Workspace&) {
             // The loop has already created scratch. It is removed so that a link can take its
             // name, and the link's target has a debug directory inside it.
             fs::remove("scratch");
             fs::create_directories("elsewhere/debug");
             fs::create_directory_symlink("elsewhere", "scratch");
         },
         "scratch"},
    };
    for (const auto& c : cases) {
        // Each case gets its own Workspace. The working directory is restored at the end of each
        // iteration.
        const Workspace workspace;
        fs::create_directories("scratch");
        fs::create_directories("elsewhere");
        std::ofstream("README.user") << "the player's own notes";
        c.link(workspace);
        const std::map<std::string, std::string> before = tree(workspace.root.path());
        // These verbs write to a default path without being given one. Every write line from the
        // table whose usage takes a path is added to them.
        std::vector<std::string> lines{"shot", "vkshot", "pshot", "preseq 2", "dumpram"};
        for (const DebugCommands::Verb& verb : DebugCommands::kVerbs) {
            for (const std::string& line : linesGiving(verb.usage, "scratch/debug/README.user")) {
                // `load` lines are left out, because reads may come from anywhere in the working
                // directory.
                if (CommandArgs(line).word(1) != "load") {
                    lines.push_back(line);
                }
            }
        }
        for (const std::string& line : lines) {
            const std::string reply = serve(line);
            // Every write, default or given, names the link it would have gone through.
            EXPECT_NE(reply.find(" goes through " + c.named + ", a link, which is not followed\n"), std::string::npos)
                << c.setup << ": " << line << ": " << reply;
        }
        EXPECT_EQ(tree(workspace.root.path()), before) << c.setup << ": nothing written, replaced or made";
    }
}

// A RAM dump writes its scratchpad beside its path: that file is held as
// the path is, so a link there, or a file of the player's, refuses the
// whole dump before anything is written.
TEST_F(Commands, TheScratchpadBesideARamDumpIsHeldAsItsPathIs) {
    namespace fs = std::filesystem;
    // The dump itself would go to a plain path in scratch/debug. Only the scratchpad file next to
    // it, `<path>.spad`, is a link or the player's file.
    const Workspace workspace;
    fs::create_directories("scratch/debug");
    fs::create_directories("scratch/saves");
    std::ofstream(workspace.outside / "target.bin") << "outside";
    std::ofstream("scratch/saves/inside.bin") << "inside";
    std::ofstream("settings.ini") << "# settings\n";
    std::ofstream("scratch/debug/mine.bin.spad") << std::string(128, 'Z');
    fs::create_symlink(workspace.outside / "target.bin", "scratch/debug/out.bin.spad");
    fs::create_symlink("../saves/inside.bin", "scratch/debug/in.bin.spad");
    fs::create_hard_link("settings.ini", "scratch/debug/hard.bin.spad");
    // Pointing the card knob at this .spad file makes it the player's memory card.
    const knobtesting::RuntimeValue card("ORVANTA_CARD", "scratch/debug/mine.bin.spad");
    const knobtesting::RuntimeValue settings("ORVANTA_SETTINGS", "settings.ini");
    const std::string link = "is a link, which is neither followed nor replaced";
    const std::string named = ", which no path sent to the debug server may name";
    const struct {
        std::string line;
        std::string reply;
    } cases[] = {
        {"dumpram scratch/debug/out.bin", "refused: 'scratch/debug/out.bin.spad' " + link},
        {"dumpram scratch/debug/in.bin", "refused: 'scratch/debug/in.bin.spad' " + link},
        {"dumpram scratch/debug/hard.bin",
         "refused: 'scratch/debug/hard.bin.spad' names the player's settings file" + named},
        {"dumpram scratch/debug/mine.bin",
         "refused: 'scratch/debug/mine.bin.spad' names the player's memory card" + named},
    };
    const std::map<std::string, std::string> before = tree(workspace.root.path());
    for (const auto& c : cases) {
        // Each line is refused on the .spad name alone, and the reply names that file.
        EXPECT_EQ(serve(c.line), c.reply + "\n") << c.line;
    }
    // The refusal comes before anything is written, so even the main dump file does not exist.
    EXPECT_EQ(tree(workspace.root.path()), before) << "neither the dump nor its scratchpad written";
}

// A file-size limit stands in for a full disk. Every verb that writes
// answers with the failure and its cause, where some answered as if they
// wrote; and no reply or log line names a descriptor the endpoint held in
// place of the path the request gave.
TEST_F(Commands, AWriteThatFailsAnswersWithItsCause) {
    const Workspace workspace;
    // A row is recorded so that `owners write` has something to write.
    game->ownerJournal.record(core, {.reason = psx::present::OwnerReason::Port, .entry = 0x80010000}, true, 0);
    // The endpoint copies the journal to scratch/debug under its own file name, and a failure
    // names that path.
    const std::string journal = "scratch/debug/" + std::filesystem::path(game->ownerJournal.path()).filename().string();
    const std::string full = ": File too large";
    // The card a state carries is made here, with room: the limit below
    // stands in for a full disk under the endpoint's writes, not the card's.
    const knobtesting::RuntimeValue card("ORVANTA_CARD", "scratch/saves/card.mcr");
    game->memcard.init();
    ASSERT_TRUE(game->memcard.isOpen());
    const struct {
        std::string line;
        std::string reply;  // how its first line begins
        std::string cause;  // what the reply names as the cause
    } cases[] = {
        {"shot", "shot FAILED: cannot write scratch/debug/dbg.png: could not write scratch/debug/dbg.png.", full},
        {"vkshot", "vkshot FAILED: cannot write scratch/debug/dbg_vk.png: could not write scratch/debug/dbg_vk.png.",
         full},
        {"pshot scratch/debug/p.png", "pshot FAILED: no present image yet, nothing captured for scratch/debug/p.png",
         ""},
        {"vram scratch/debug/v.png 0 0 8 8",
         "vram FAILED: cannot write scratch/debug/v.png: could not write scratch/debug/v.png.", full},
        {"vramraw scratch/debug/v.bin",
         "vramraw FAILED: could not write scratch/debug/v.bin, nothing written: could not write scratch/debug/v.bin.",
         full},
        {"dumpram", "dumpram: cannot write scratch/debug/dbg_ram.bin: cannot dump guest RAM: could not write ", full},
        {"spu scratch/debug/spu.bin", "spu REFUSED: writing ", full},
        {"state save scratch/debug/s.state", "state save REFUSED: could not write scratch/debug/s.state.", full},
        {"owners write", "owners: cannot write " + journal + ": ", full},
        {"preseq 2", "preseq armed: next 2 presents -> scratch/debug/preseq/p%04d.ppm", ""},
    };
    // The replies are joined with a record separator, because a reply can span several lines. The
    // log lines follow after the last separator.
    const std::string answers = testsupport::text_with_room(16, [&] {
        const LogCapture log;
        std::string out;
        for (const auto& c : cases) {
            out += serve(c.line) + '\x1e';
        }
        for (int i = 0; i < 2; ++i) {
            // The preseq capture armed above writes on these two presents. Its failure shows only
            // in the log.
            game->render().preseqCapture();  // the two presents the sequence waits for
        }
        for (const std::string& line : log.lines()) {
            out += line + '\n';
        }
        return out;
    });

    std::size_t at = 0;
    for (const auto& c : cases) {
        // Each reply runs up to the next separator. A missing separator means the replies are out
        // of step with the cases.
        const std::size_t end = answers.find('\x1e', at);
        ASSERT_NE(end, std::string::npos) << c.line;
        const std::string reply = answers.substr(at, end - at);
        at = end + 1;
        EXPECT_TRUE(reply.starts_with(c.reply)) << c.line << ": " << reply;
        // The cause must end a line. With an empty cause this asks only for a newline.
        EXPECT_NE(reply.find(c.cause + "\n"), std::string::npos) << c.line << ": " << reply;
    }
    const std::string log = answers.substr(at);
    EXPECT_NE(log.find("[preseq:error] done: only 0 of 2 frames written -> scratch/debug/preseq; the first failure: "
                       "cannot write scratch/debug/preseq/p0000.ppm: could not write scratch/debug/preseq/p0000.ppm."),
              std::string::npos)
        << log;
    // No reply or log line names the descriptor path in place of the path that was sent.
    EXPECT_EQ(answers.find("/proc/self/fd"), std::string::npos) << answers;
}

// A capture outlives the request that started it, and the descriptor its
// folder was held by: the lines it logs when it ends still name the path the
// request gave.
TEST_F(Commands, ACaptureFromTheEndpointIsNamedAsSentWhenItEnds) {
    const Workspace workspace;
    const LogCapture log;
    // The capture stays open after the request has returned.
    ASSERT_EQ(serve("wav scratch/debug/late.wav"), "wav -> scratch/debug/late.wav\n");
    ASSERT_NE(game->spuAudio.capture(), nullptr);
    std::string error;
    // Finishing the capture writes the lines that the check below counts.
    ASSERT_TRUE(game->spuAudio.capture()->finish(error)) << error;
    // The end-of-capture line names the path as the request gave it.
    EXPECT_EQ(log.count("[wav] scratch/debug/late.wav: 0 PCM bytes"), 1u);
    for (const std::string& line : log.lines()) {
        EXPECT_EQ(line.find("/proc/self/fd"), std::string::npos) << line;
    }
}

// What the endpoint writes lands in its own directory, defaults included;
// what it reads may lie anywhere in the working directory.
TEST_F(Commands, TheEndpointWritesInItsOwnDirectoryAndReadsFromTheWorkingDirectory) {
    const Workspace workspace;
    const LogCapture log;
    // With no argument, `dumpram` writes to its default under scratch/debug, with the scratchpad
    // next to it.
    EXPECT_EQ(serve("dumpram"), "dumpram -> scratch/debug/dbg_ram.bin (+ .spad)\n");
    EXPECT_EQ(std::filesystem::file_size("scratch/debug/dbg_ram.bin"), 2'097'152u);
    EXPECT_EQ(std::filesystem::file_size("scratch/debug/dbg_ram.bin.spad"), 1'024u);
    EXPECT_EQ(serve("preseq 2"), "preseq armed: next 2 presents -> scratch/debug/preseq/p%04d.ppm\n");
    EXPECT_TRUE(std::filesystem::is_directory("scratch/debug/preseq"));
    for (int i = 0; i < 2; ++i) {
        game->render().preseqCapture();
    }
    // p%04d counts from zero, so p0001 is the second of the two frames.
    EXPECT_TRUE(std::filesystem::exists("scratch/debug/preseq/p0001.ppm"));
    // The owner journal's copy too, not the directory the journal is kept in.
    game->ownerJournal.record(core, {.reason = psx::present::OwnerReason::Port, .entry = 0x80010000}, true, 0);
    EXPECT_TRUE(serve("owners write").starts_with("1 row(s), most intervals lost first\n"));
    const std::string journal = game->ownerJournal.path();
    EXPECT_TRUE(std::filesystem::exists("scratch/debug" / std::filesystem::path(journal).filename())) << journal;
    EXPECT_FALSE(std::filesystem::exists(journal));

    EXPECT_EQ(serve("state save scratch/debug/states/a.state"), "state saved scratch/debug/states/a.state\n");
    std::filesystem::create_directories("saves");
    // The saved state is copied outside scratch to show that a read may come from anywhere in the
    // working directory.
    std::filesystem::copy_file("scratch/debug/states/a.state", "saves/a.state");
    EXPECT_EQ(serve("state load ./saves/a.state"), "state loaded ./saves/a.state\n");
    // A read of a missing file is refused, and the reply carries the system's error text.
    EXPECT_EQ(serve("state load saves/none.state"),
              "refused: 'saves/none.state' cannot be opened: No such file or directory\n");
    // Only scratch and saves were made in the working directory.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(workspace.work), {}), 2) << "scratch and saves only";
    // The log names each file by the path the request gave.
    EXPECT_TRUE(log.contains("[snap] guest RAM -> scratch/debug/dbg_ram.bin (+ .spad)"));
    EXPECT_TRUE(log.contains("[preseq] done: 2 frames -> scratch/debug/preseq"));
    EXPECT_TRUE(log.contains("[state] saved scratch/debug/states/a.state: "));
    EXPECT_TRUE(log.contains("[state] loaded ./saves/a.state: "));
    EXPECT_FALSE(log.contains("/proc/self/fd"));
}

// Every knob whose value names a file or a directory this process reads or writes.
const std::set<std::string> kPathKnobs{
    "ORVANTA_ASSET_DIR",  "ORVANTA_BUG_REPORT_DIR", "ORVANTA_CARD",          "ORVANTA_GPU_DUMP",
    "ORVANTA_LOAD_STATE", "ORVANTA_LOG_FILE",       "ORVANTA_MEMCENSUS_OUT", "ORVANTA_OVERRIDE_DIFF_REPORT",
    "ORVANTA_OWNERS_DIR", "ORVANTA_PAD_RECORD",     "ORVANTA_PAD_REPLAY",    "ORVANTA_PAD_RESUME",
    "ORVANTA_RAMDUMP",    "ORVANTA_REACH_REPORT",   "ORVANTA_SETTINGS",      "ORVANTA_WAV",
};

TEST_F(Commands, NoKnobFromTheEndpointNamesAFileOrADirectory) {
    const testsupport::ScratchDirectory outside("endpoint-outside");
    // Knobs: every one that names a path is refused, set or cleared, whatever
    // the value; the reproduction was RAM chosen with w32, then the run-end
    // dump sent to a chosen file.
    std::set<std::string> marked;
    // Every cvar that reports `names_path` must be in kPathKnobs, and the reverse. A new path knob
    // therefore has to be listed.
    keplin::cvar::enumerate([&](keplin::cvar::VarBase& var) {
        if (var.names_path()) {
            marked.insert(var.name());
        }
    });
    EXPECT_EQ(marked, kPathKnobs);
    // A write to RAM is allowed, even though knobs that pick a path are not.
    EXPECT_EQ(serve("w32 80000000 41414141"), "[80000000] <- 41414141\n");
    for (const std::string& knob : kPathKnobs) {
        const std::string refusal = "cvar " + knob +
                                    " REFUSED: it names a file or a directory, which the debug server may not "
                                    "choose; set it in the environment or at the console\n";
        // The value is refused whether it is absolute and outside, or relative and inside.
        for (const std::string& value : {(outside / "k").string(), std::string("scratch/k")}) {
            EXPECT_EQ(serve("cvar " + knob + " " + value), refusal) << knob;
        }
        // Clearing the knob is refused too. The runtime layer is never touched, so the config
        // still gives no RAM dump path.
        EXPECT_EQ(serve("cvar " + knob), refusal) << knob;
        EXPECT_FALSE(keplin::cvar::find(knob)->has(keplin::cvar::Layer::runtime)) << knob;
    }
    EXPECT_EQ(psx::config::ramdump_path(), "");
    EXPECT_TRUE(std::filesystem::is_empty(outside.path()));

    // The knobs that name no path still answer the endpoint, and the
    // player's own console still sets a path.
    EXPECT_EQ(serve("cvar ORVANTA_WATCHDOG 9"), "cvar ORVANTA_WATCHDOG = 9 -> ok\n");
    EXPECT_EQ(serve("cvar ORVANTA_WATCHDOG"), "cvar ORVANTA_WATCHDOG cleared -> ok\n");
    // `one` runs its line as the console, so the player can still set a path knob and clear it.
    EXPECT_EQ(one("cvar ORVANTA_RAMDUMP " + (outside / "ram.bin").string()),
              "cvar ORVANTA_RAMDUMP = " + (outside / "ram.bin").string() + " -> ok");
    EXPECT_EQ(psx::config::ramdump_path(), (outside / "ram.bin").string());
    EXPECT_EQ(one("cvar ORVANTA_RAMDUMP"), "cvar ORVANTA_RAMDUMP cleared -> ok");
}

TEST_F(Commands, ByteAndWordReadsAreBoundedAndRefuseAnythingButRamAndScratchpad) {
    // The byte at offset i holds i's low byte, so each read has a known result.
    for (unsigned i = 0; i < 0x200; ++i) {
        core.mem_w8(0x80100000 + i, static_cast<unsigned char>(i), psx::cpu::ExecutableWriteSource::mapped_store);
    }
    EXPECT_EQ(one("r 80100000 3"), "80100000: 00 01 02");
    EXPECT_EQ(one("r 0x80100000"), one("r 80100000 16")) << "16 bytes by default";
    // "80100000:" is 9 characters and each byte adds " XX". A count of 300 is cut to 256 bytes: 9
    // + 768 characters.
    EXPECT_EQ(one("r 80100000 300").size(), 9u + 3 * 256) << "at most 256 bytes";
    EXPECT_EQ(one("r 80100000 0"), "80100000:");
    // The uncached address reads the same RAM as its cached twin, one byte further on.
    EXPECT_EQ(one("r A0100001 2"), "A0100001: 01 02") << "the uncached segment reads the same RAM";
    EXPECT_EQ(one("r 1F800000 1"), "1F800000: 00");
    // An address in the device register range is refused, and so is a range that runs past the end
    // of RAM (801FFFFF + 2).
    EXPECT_EQ(one("r 1F801070 4"), "[r] refused: 1F801070+4 is not guest RAM or scratchpad");
    EXPECT_EQ(one("r 801FFFFF 2"), "[r] refused: 801FFFFF+2 is not guest RAM or scratchpad");

    // Words are read little-endian: bytes 00 01 02 03 read as 03020100.
    EXPECT_EQ(one("rw 80100000 2"), "80100000: 03020100 07060504");
    EXPECT_EQ(one("rw 80100000").size(), 9u + 9 * 8) << "8 words by default";
    // A count of 100 words is served as 64. The second line names what was not read, from
    // 0x80100000 + 64 × 4 = 0x80100100 up to the 100th word at 0x80100000 + 99 × 4 = 0x8010018C.
    const std::vector<std::string> shortAnswer = run("rw 80100000 100");
    ASSERT_EQ(shortAnswer.size(), 2u);
    EXPECT_EQ(shortAnswer[0].size(), 9u + 9 * 64);
    EXPECT_EQ(shortAnswer[1], "[rw] SHORT ANSWER: served 64 of 100 word(s); 0x80100100..0x8010018C were NOT read");
    // When a range leaves RAM, the whole read is refused rather than cut short.
    EXPECT_EQ(one("rw 801FFF80 100"), "[rw] refused: 801FFF80+64 word(s) is not guest RAM or scratchpad");

    for (const std::string_view line : {"r", "r zz", "rw", "rw 0xg"}) {
        const std::string verb(CommandArgs(line).word(0));
        EXPECT_EQ(one(line), "usage: " + verb + " <hex> [n]") << line;
    }
}

TEST_F(Commands, WritesAreCutToTheirWidthAndGoThroughTheWatchedStores) {
    // The watch is armed over the range the writes below land in.
    core.storeWatch.arm({0x80100000, 0x80100010});
    LogCapture log;
    // Each value is cut to its store's width: 1FF becomes FF, 12345 becomes 2345.
    EXPECT_EQ(one("w8 80100000 1FF"), "[80100000] <- FF");
    EXPECT_EQ(one("w16 80100002 12345"), "[80100002] <- 2345");
    EXPECT_EQ(one("w32 0x80100004 DEADBEEF"), "[80100004] <- DEADBEEF");
    // Byte 0 holds FF, byte 1 is still 00 and the halfword at +2 holds 2345, so the first word
    // reads 234500FF.
    EXPECT_EQ(one("rw 80100000 2"), "80100000: 234500FF DEADBEEF");
    // Each of the three stores went through the watched path.
    EXPECT_EQ(core.storeWatch.hits(), 3u);
    EXPECT_TRUE(log.contains("#1 f0 store w1 [80100000]=000000FF"));
    for (const std::string_view line : {"w8", "w16 80100000", "w32 80100000 zz"}) {
        const std::string verb(CommandArgs(line).word(0));
        EXPECT_EQ(one(line), "usage: " + verb + " <hex-address> <hex-value>") << line;
    }
    EXPECT_EQ(one("rw 80100000 2"), "80100000: 234500FF DEADBEEF") << "a usage line changes nothing";
    // Past main RAM's mirrors nothing is mapped: the store is refused, where
    // it once stopped the process.
    EXPECT_EQ(one("w32 800100 12345678"), "[w32] refused: 00800100 is not guest RAM, scratchpad or a device register");
    // A device register accepts the store, although `r` refuses to read it.
    EXPECT_EQ(one("w32 1F801074 0"), "[1F801074] <- 00000000") << "a device register takes the store";
}

TEST_F(Commands, ACallPassesItsArgumentsUpToTheFirstBadWordAndPutsA0ToA3Back) {
    using namespace psx::hle::gpr;
    // The argument registers get known values, so the check can show they are put back.
    for (unsigned r = kA0; r <= kA3; ++r) {
        core.gpr(r) = 0x100 + r;
    }
    core.gpr(kV1) = 0x77;
    // Arguments stop at the first word that is not hex. a0 = 1 is passed, and the registers after
    // it are zero.
    EXPECT_EQ(one("call 80010010 1 zz 3"),
              "call 80010010(a0=00000001,a1=00000000,a2=00000000,a3=00000000) -> v0=00000001 v1=00000077");
    EXPECT_EQ(core.gpr(kV0), 1u);
    for (unsigned r = kA0; r <= kA3; ++r) {
        EXPECT_EQ(core.gpr(r), 0x100 + r);
    }
    // Only four arguments fit a0 to a3, so the fifth is ignored.
    EXPECT_EQ(one("call 80010010 1 2 3 4 5"),
              "call 80010010(a0=00000001,a1=00000002,a2=00000003,a3=00000004) -> v0=0000000A v1=00000077");
    EXPECT_EQ(one("call"), "usage: call <hex> [a0..a3]");

    // `ra` is set to the halt slot again before the routine that exits abnormally is called.
    core.gpr(kRa) = kHalt;
    const std::string exited = one(fmt::format("call {:08X}", kBreak));
    EXPECT_EQ(exited.rfind("call 80010048 exited ", 0), 0u) << exited;
    EXPECT_EQ(core.gpr(kA0), 0x104u) << "put back after an abnormal exit too";
}

TEST_F(Commands, RegistersAndTheExecutorsCounters) {
    for (unsigned r = 1; r < 32; ++r) {
        // Register r gets r × 0x01010101, so each byte shows the register's number.
        core.gpr(r) = r * 0x01010101u;
    }
    core.gpr(Core::kRegHi) = 0xAB;
    core.gpr(Core::kRegLo) = 0xCD;
    const std::vector<std::string> regs = run("regs");
    // Eight lines of four registers each, then one line for hi and lo.
    ASSERT_EQ(regs.size(), 9u);
    EXPECT_EQ(regs[0], " r0 =00000000 r1 =01010101 r2 =02020202 r3 =03030303");
    EXPECT_EQ(regs[7], " r28=1C1C1C1C r29=1D1D1D1D r30=1E1E1E1E r31=1F1F1F1F");
    EXPECT_EQ(regs[8], " hi=000000AB lo=000000CD");
    EXPECT_EQ(run("guest").size(), 5u);
}

// ---- the server's verbs and the picker ----------------------------------

TEST_F(Commands, PauseStepAndPlayDriveTheFreezeAndTheCreditSaturates) {
    DbgServer& server = game->dbgServer;
    // The probe reaches the server's pause flag, step credit and quit flag.
    DbgServerProbe probe{server};
    EXPECT_EQ(serve("pause"), "paused at frame 0\n");
    EXPECT_TRUE(probe.paused());
    probe.stepCredit() = 2;
    // A step adds to the credit: 2 + 5 = 7.
    EXPECT_EQ(serve("step 5"), "step +5 (frame 0)\n");
    EXPECT_EQ(probe.stepCredit(), 7);
    // A missing, zero or non-numeric count steps exactly one.
    for (const std::string_view line : {"step", "step 0", "step 1", "step x"}) {
        probe.stepCredit() = 0;
        EXPECT_EQ(serve(line), "step +1 (frame 0)\n") << line;
        EXPECT_EQ(probe.stepCredit(), 1) << line;
    }
    // The credit saturates at the largest int32 instead of wrapping.
    server.addStep(std::numeric_limits<std::uint32_t>::max());
    EXPECT_EQ(probe.stepCredit(), std::numeric_limits<std::int32_t>::max());
    EXPECT_EQ(serve("frame"), "frame=0 interp=0 total=0 paused=1 disp=(0,0)\n");
    EXPECT_EQ(serve("resume"), "resumed\n");
    EXPECT_FALSE(probe.paused());
    // Resuming clears any remaining credit.
    EXPECT_EQ(probe.stepCredit(), 0);
    serve("pause");
    EXPECT_EQ(serve("play"), "resumed\n");
    EXPECT_EQ(serve("frame"), "frame=0 interp=0 total=0 paused=0 disp=(0,0)\n");
}

TEST_F(Commands, APausedFieldWaitsForACreditOrAQuitRequest) {
    DbgServer& server = game->dbgServer;
    DbgServerProbe probe{server};
    // With credit 3, one paused field spends one unit and leaves 2.
    server.addStep(3);
    server.honourPause(core);
    EXPECT_EQ(probe.stepCredit(), 2) << "one field spends one unit";
    probe.stepCredit() = 0;
    // With no credit, a pending quit request lets the paused field return instead of waiting.
    probe.quitRequested() = true;
    server.honourPause(core);
    // Reading the quit request clears it.
    EXPECT_TRUE(server.takeQuitRequest());
    EXPECT_FALSE(server.takeQuitRequest());
}

TEST_F(Commands, UnknownLinesAreQuotedWholeAndTheTablesRepliesComeBackLineByLine) {
    // An unknown line is quoted whole, trailing space included, followed by two spaces and the
    // hint.
    EXPECT_EQ(serve("quit "), "? quit   (try 'help')\n");
    EXPECT_EQ(serve("nobody 1 2"), "? nobody 1 2  (try 'help')\n");
    // The title's reply of several lines comes back with its blank line kept.
    EXPECT_EQ(serve("lines"), "a\n\nb\n");
    EXPECT_EQ(serve("help").substr(0, 8), "  pause ");
}

// A request's words come back escaped in every reply and log line that
// quotes them: no escape code reaches a terminal and no line is forged.
TEST_F(Commands, RequestWordsAreEchoedEscaped) {
    // Every case runs while the log is captured, so the log checks below cover every case.
    const LogCapture log;
    const struct {
        std::string line;
        std::string reply;  // exact, or a prefix ending in "..."
    } cases[] = {
        {"nobody\x1b[2J\nforged 1", "? nobody\\x1b[2J\\nforged 1  (try 'help')\n"},
        {"cvar ORVANTA_WATCHDOG 9\x1b[31m", "cvar ORVANTA_WATCHDOG = 9\\x1b[31m -> REJECTED\n"},
        {"cvar ORVANTA_NO\x07SUCH 1", "cvar ORVANTA_NO\\x07SUCH = 1 -> REJECTED\n"},
        {"cvar ORVANTA_NO\x07SUCH", "cvar ORVANTA_NO\\x07SUCH cleared -> REJECTED\n"},
        {"debug one\x1b]0;title\x07", "debug channels = one\\x1b]0;title\\x07\n"},
        {"renderpath \x1b[0m", "renderpath: '\\x1b[0m' is not a path; valid: record | device\nrender path = record\n"},
        {"key \x1b[A", "key: \"\\x1b[A\" is not a key; names: ..."},
        {"mouse \x9bz", "mouse: \"\\x9bz\" is not a button; ..."},
        {"gamepad make \x1bx", "gamepad make: \"\\x1bx\" is not one of ..."},
    };
    for (const auto& c : cases) {
        const std::string reply = serve(c.line);
        // A reply ending in "..." is checked only as a prefix, because the rest is a long list of
        // valid names.
        if (c.reply.ends_with("...")) {
            EXPECT_TRUE(reply.starts_with(c.reply.substr(0, c.reply.size() - 3))) << c.line << ": " << reply;
        } else {
            EXPECT_EQ(reply, c.reply) << c.line;
        }
    }
    serve("debug");
    EXPECT_TRUE(log.contains("runtime: \"9\\x1b[31m\" is not a valid value for ORVANTA_WATCHDOG; ignored"));
    // The rejected cvar value is logged escaped, and no raw ESC byte reaches the log.
    EXPECT_FALSE(log.contains("\x1b")) << "no raw escape in the log";
}

// The picker's own machine, over a title whose menu shadows no table verb.
struct PickerRuntime final : testsupport::NullRuntime {
    // Its only verb is "R", so nothing in the table is shadowed.
    PickerRuntime() {
        menu.verb({.name = "R", .run = [](const psx::game::DebugCall& call) { call.reply = "title R"; }});
    }
};

TEST(Picker, SendsMachineVerbsToTheFocusedPanelAndRefusesThemWithoutOne) {
    PickerRuntime runtime;
    const std::unique_ptr<Game> picker = std::make_unique<Game>(runtime);
    DbgServer& server = picker->dbgServer;
    const auto serve = [&](std::string_view line) {
        std::string out;
        server.runCommand(picker->core, line, out);
        return out;
    };
    // With no panel to route to, verbs that need a machine and unknown words are refused. Host
    // verbs, title verbs, help and frame still answer.
    server.routeMachineVerbsToPanel(nullptr);
    EXPECT_EQ(serve("r 0"), "focused panel not booted; 'r' has no machine to read yet\n");
    EXPECT_EQ(serve("nobody"), "focused panel not booted; 'nobody' has no machine to read yet\n");
    EXPECT_EQ(serve("setires 9"), "setires <0..4> (0 = auto)\n") << "host-only verbs answer";
    EXPECT_EQ(serve("R"), "title R\n") << "the title's verbs answer";
    EXPECT_EQ(serve("help").substr(0, 8), "  pause ");
    EXPECT_EQ(serve("frame"), "frame=0 interp=0 total=0 paused=0 disp=(0,0)\n");

    // The panel's machine holds a byte that the picker's own machine does not.
    const std::unique_ptr<Game> panel = std::make_unique<Game>(runtime);
    panel->core.mem_w8(0x80100000, 0x5A, psx::cpu::ExecutableWriteSource::mapped_store);
    // Once routed, `r` reads the panel's memory.
    server.routeMachineVerbsToPanel(&panel->debugCommands);
    EXPECT_EQ(serve("r 80100000 1"), "80100000: 5A\n") << "the focused panel's machine";
    // The route is cleared before the panel is destroyed: `panel` is declared after `picker`, so
    // it goes first when the test ends.
    server.routeMachineVerbsToPanel(nullptr);
}

// ---- the REPL -------------------------------------------------------------

// Standard input as a script of lines for the REPL's reader.
std::deque<std::string> script;

// Works like a line read with a fixed buffer: it copies at most size − 1 characters and ends them
// with NUL. A longer line is served over several calls. An empty script returns false, which the
// REPL sees as the end of input.
bool scriptedLine(std::span<char> buffer) {
    if (script.empty()) {
        return false;
    }
    const std::string line = script.front().substr(0, buffer.size() - 1);
    script.front().erase(0, line.size());
    if (script.front().empty()) {
        script.pop_front();
    }
    std::copy(line.begin(), line.end(), buffer.begin());
    buffer[line.size()] = '\0';
    return true;
}

// Runs fields while the REPL lets them; the fields run.
unsigned fieldsRun(Repl& repl, Core& core) {
    // Never runs more than 100 fields, so a REPL that never stops cannot hang the test.
    unsigned fields = 0;
    while (fields < 100 && repl.beforeStep(core, fields, scriptedLine)) {
        ++fields;
    }
    return fields;
}

// "run 3" then "q" gives 3 fields. The run and step lines before "end" give 4 in all. If the
// script ends after "run 2", the REPL ends after those 2. "quit" first gives none.
TEST_F(Commands, TheReplGrantsFieldsAndAnswersEveryOtherLineWithTheTable) {
    const struct {
        std::deque<std::string> lines;
        unsigned fields;
    } cases[] = {
        {{"run 3\n", "q\n"}, 3},
        {{"run 0\n", "step 0\n", "step\n", "step 2\n", "end\n"}, 4},
        {{"run 2\n"}, 2},
        {{"quit\n", "run 5\n"}, 0},
    };
    for (const auto& c : cases) {
        Repl repl(game->debugCommands);
        script = c.lines;
        EXPECT_EQ(fieldsRun(repl, core), c.fields) << c.lines.front();
        // Once ended, `beforeStep` keeps refusing fields.
        EXPECT_FALSE(repl.beforeStep(core, 99, scriptedLine)) << "an ended REPL stays ended";
    }

    Repl repl(game->debugCommands);
    core.mem_w8(0x80100000, 0x42, psx::cpu::ExecutableWriteSource::mapped_store);
    // The script holds: a blank line, a line of blanks, "run" with no count, a read, an unknown
    // verb, help and then quit.
    script = {"run 3\n", "\n", "  \t\n", "run\n", "r 80100000 1\n", "bogus 1\n", "help\n", "q\n"};
    LogCapture log;
    EXPECT_EQ(fieldsRun(repl, core), 3u);
    // Prompts appear at frame 0 and after the three fields. Lines of blanks are skipped without a
    // new prompt.
    EXPECT_EQ(log.count("[repl] frame="), 2u) << "blank lines give no new prompt";
    EXPECT_TRUE(log.contains("[repl] frame=0 ready"));
    EXPECT_TRUE(log.contains("[repl] frame=3 ready"));
    EXPECT_TRUE(log.contains("[repl] ? run"));
    EXPECT_TRUE(log.contains("[repl] 80100000: 42"));
    EXPECT_TRUE(log.contains("[repl] ? bogus"));
    // The REPL quotes only the unknown verb, not its arguments, unlike the server.
    EXPECT_FALSE(log.contains("? bogus 1"));
    // Help in the REPL lists the REPL's own verbs in the same 40-column layout.
    EXPECT_TRUE(log.contains("[repl] " + column("end", "end the run cleanly so run-end reports print")));
}

}  // namespace
