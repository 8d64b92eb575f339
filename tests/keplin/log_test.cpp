/*
 * Exercises the keplin logger end to end: the shape of each line (UTC timestamp, channel, level
 * suffix), fmt templates and their failures, debug channels gated by a channel list, the
 * channel-list snapshots that readers take without a lock, the capped Line buffer, and the absence
 * of heap allocation once warm. SinkTest installs a capturing sink in SetUp and clears both the
 * sink and the channel list in TearDown. Tests that change channels without the fixture reset the
 * list themselves. Behaviour that depends on the environment runs in KEPLIN_SCENARIO bodies, which
 * run_scenario starts as child processes with chosen variables, comparing their stdout and stderr.
 */
#include "keplin/log.h"

#include <gtest/gtest.h>
#include <malloc.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <regex>
#include <semaphore>
#include <sstream>
#include <thread>
#include <vector>

#include "frame/allocation_count.h"
#include "keplin/channel_snapshots.h"
#include "keplin/config.h"
#include "support/child_process.h"
#include "support/files.h"

namespace {

// Global count of Counted formats, shared by tests and scenarios, so each measurement sets it to
// zero first.
int g_formats = 0;

// An argument that counts how often the formatter touched it.
struct Counted {};

}  // namespace

template <>
struct fmt::formatter<Counted> : fmt::formatter<int> {
    auto format(Counted, fmt::format_context& ctx) const {
        // Counts the call, then prints 0 through the int formatter, so the output never depends on
        // the argument.
        ++g_formats;
        return fmt::formatter<int>::format(0, ctx);
    }
};

namespace {

// An argument whose formatter logs a line of its own first, as a component's
// formatter may when it meets a value it does not expect.
struct LogsWhileFormatted {};

}  // namespace

template <>
struct fmt::formatter<LogsWhileFormatted> : fmt::formatter<std::string_view> {
    auto format(LogsWhileFormatted, fmt::format_context& ctx) const {
        // Logs a whole line while an outer line is still being formatted.
        // ALineLoggedWhileAnotherIsFormattedLeavesItWhole checks that the outer line survives this
        // intact.
        keplin::warn("inner", "formatting {} of {}", 1, 2);
        return fmt::formatter<std::string_view>::format("value", ctx);
    }
};

namespace {

using testsupport::ChildOptions;
using testsupport::run_scenario;

struct Captured {
    keplin::Level level;
    std::string line;
};

// Captures every line through the sink for the duration of a test.
class SinkTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The sink captures this, so TearDown must clear it before the fixture is destroyed.
        keplin::set_sink([this](keplin::Level level, std::string_view line) {
            lines.push_back({level, std::string(line)});
        });
    }
    void TearDown() override {
        keplin::set_sink({});
        // Empties the channel list so channels enabled by one test do not turn on debug output in
        // the next.
        keplin::enable_channels("");
    }

    // The line without its 27-character timestamp field.
    static std::string after_timestamp(const std::string& line) {
        // Leading newlines come before the first '[', so the prefix keeps them. The field is '[',
        // 24 characters of date and time, ']' and a space, which makes 27.
        const std::size_t open = line.find('[');
        return line.substr(0, open) + line.substr(open + 27);
    }

    std::vector<Captured> lines;
};

// Groups 1 to 7 are year, month, day, hour, minute, second and milliseconds; group 8 is the rest
// of the line, which the UTC test checks.
const std::regex kTimestamped(R"(^\[(\d{4})-(\d{2})-(\d{2})T(\d{2}):(\d{2}):(\d{2})\.(\d{3})Z\] (.*)$)");

TEST_F(SinkTest, LevelsCarryTheirSuffixAndLeadingNewlinesMoveBeforeTheTimestamp) {
    keplin::log(keplin::Level::debug, "boot", "zero");
    keplin::log(keplin::Level::info, "boot", "\n\nready");
    keplin::log(keplin::Level::warn, "boot", "text");
    keplin::log(keplin::Level::error, "boot", "broken");

    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(after_timestamp(lines[0].line), "[boot] zero");
    EXPECT_EQ(after_timestamp(lines[1].line), "\n\n[boot] ready");
    EXPECT_EQ(after_timestamp(lines[2].line), "[boot:warn] text");
    EXPECT_EQ(after_timestamp(lines[3].line), "[boot:error] broken");
    EXPECT_EQ(lines[2].level, keplin::Level::warn);
    EXPECT_TRUE(std::regex_match(lines[2].line, kTimestamped)) << lines[2].line;
    // Skips the two newlines that were moved in front of the timestamp.
    EXPECT_TRUE(std::regex_match(lines[1].line.substr(2), kTimestamped)) << lines[1].line;
}

TEST_F(SinkTest, FormattingTemplatesLogAtTheirLevels) {
    keplin::info("cfg", "{} + {} = {:03}", 1, 2, 3);
    keplin::warn("cfg", "{:<5}|", "ab");
    keplin::error("cfg", "0x{:08X}", 0xBEEFu);

    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(after_timestamp(lines[0].line), "[cfg] 1 + 2 = 003");
    EXPECT_EQ(after_timestamp(lines[1].line), "[cfg:warn] ab   |");
    EXPECT_EQ(after_timestamp(lines[2].line), "[cfg:error] 0x0000BEEF");
}

TEST_F(SinkTest, AFormattingFailureBecomesALineInsteadOfAnException) {
    // fmt::runtime defers checking to run time, so "{:d}" applied to a string fails while logging.
    // The expectations below require a "format failed (reason): template" line instead of an
    // exception, with a non-empty reason.
    keplin::warn("boot", fmt::runtime("{:d}"), "text");
    // Needed because the second failure is logged at debug level and would otherwise be dropped.
    keplin::enable_channels("boot");
    keplin::debug("boot", fmt::runtime("{} {}"), 1);

    ASSERT_EQ(lines.size(), 2u);
    const std::string warn = after_timestamp(lines[0].line);
    EXPECT_EQ(warn.rfind("[boot:warn] format failed (", 0), 0u) << warn;
    EXPECT_TRUE(warn.ends_with("): {:d}")) << warn;
    EXPECT_GT(warn.size(), std::string("[boot:warn] format failed (): {:d}").size());
    EXPECT_TRUE(after_timestamp(lines[1].line).ends_with("): {} {}"));
    EXPECT_EQ(lines[1].level, keplin::Level::debug);
}

TEST_F(SinkTest, DebugWritesOnlyForEnabledChannelsAndNeverFormatsOtherwise) {
    static const keplin::Channel pad{"pad"};
    keplin::enable_channels("pad, boot");
    g_formats = 0;

    keplin::debug("pad", "{}", Counted{});
    keplin::debug(pad, "{}", Counted{});
    // Channel names are case sensitive, so "Pad" is off even though "pad" is on. "render" is not
    // listed. Only the first two calls write, and g_formats of 2 shows that disabled calls never
    // format their arguments.
    keplin::debug("Pad", "{}", Counted{});
    keplin::debug("render", "{}", Counted{});

    EXPECT_EQ(lines.size(), 2u);
    EXPECT_EQ(g_formats, 2);
    // "boot" follows a comma and a space in the list, so entries are trimmed.
    EXPECT_TRUE(keplin::channel_on("boot"));
    EXPECT_FALSE(keplin::channel_on("Pad"));
}

TEST_F(SinkTest, AChannelHandleSeesEveryChangeOfTheChannelList) {
    static const keplin::Channel render{"render"};
    keplin::enable_channels("render");
    EXPECT_TRUE(render.enabled());
    keplin::enable_channels("pad");
    EXPECT_FALSE(render.enabled());
    keplin::enable_channel("render", true);
    EXPECT_TRUE(render.enabled());
    EXPECT_TRUE(keplin::channel_on("pad"));
    keplin::enable_channel("render", false);
    EXPECT_FALSE(render.enabled());
    // "all", even with surrounding spaces, turns on every channel, including one never named.
    keplin::enable_channels(" all ");
    EXPECT_TRUE(render.enabled());
    EXPECT_TRUE(render.resolve());
}

// A debug console line replaces the channel list; any local program can send
// such lines to the debug endpoint, as many and as varied as it likes.
TEST(LogChannels, ReplacingTheChannelListOverAndOverRetainsNoMemory) {
    // The 100 warm-up rounds put any first-use allocations into the before figure.
    const auto replaceList = [](int round) {
        keplin::enable_channels(fmt::format("pad, a-channel-name-longer-than-short-{}", round));
    };
    for (int round = 0; round < 100; ++round) {
        replaceList(round);
    }
    const std::size_t before = mallinfo2().uordblks;
    for (int round = 0; round < 20'000; ++round) {
        replaceList(round);
    }
    const std::size_t after = mallinfo2().uordblks;
    // Round 19999 is the last one, so this confirms that the final list took effect.
    EXPECT_TRUE(keplin::channel_on("a-channel-name-longer-than-short-19999"));
    keplin::enable_channels("");

    // 20,000 replacements may add less than 64 KiB of bytes in use (mallinfo2's uordblks), about 3
    // bytes a round. Each replaced list must therefore be freed.
    EXPECT_LT(after, before + 64 * 1024) << "bytes in use grew from " << before << " to " << after;
}

// Readers test names without the log mutex while the list keeps changing; a
// snapshot freed under one of them would give a wrong answer or crash.
TEST(LogChannels, NameTestsStayRightWhileTheListKeepsChanging) {
    std::atomic<bool> stop{false};
    std::atomic<int> wrong{0};
    const auto read = [&] {
        while (!stop.load()) {
            // "pad" is in both alternating lists and "render" is in neither, so every whole
            // snapshot answers pad on and render off. Any other answer counts as wrong.
            if (!keplin::channel_on("pad") || keplin::channel_on("render")) {
                wrong.fetch_add(1);
            }
        }
    };
    keplin::enable_channels("pad");
    std::thread first(read);
    std::thread second(read);
    for (int round = 0; round < 20'000; ++round) {
        keplin::enable_channels(round % 2 == 0 ? "boot, pad, a-channel-name-longer-than-short" : "pad");
    }
    stop.store(true);
    first.join();
    second.join();
    keplin::enable_channels("");

    EXPECT_EQ(wrong.load(), 0);
}

// A name test held once, after it took the current list and before it read
// it, as a reader the scheduler put aside would be.
std::atomic<bool> g_holdNextNameTest{false};
std::binary_semaphore g_nameTestHeld{0};
std::binary_semaphore g_nameTestReleased{0};

void holdOneNameTest() {
    // exchange(false) makes only the first name test after arming pause. It signals the test
    // through g_nameTestHeld, then blocks until g_nameTestReleased is released.
    if (g_holdNextNameTest.exchange(false)) {
        g_nameTestHeld.release();
        g_nameTestReleased.acquire();
    }
}

// The list changes twice while a reader holds the one it took: the reader
// still reads that list whole, and once it is done, the next change frees
// every list kept for it.
TEST(LogChannels, ANameTestHeldAcrossTwoListChangesReadsTheListItTook) {
    keplin::enable_channels("pad");
    keplin::detail::set_name_test_pause(&holdOneNameTest);
    g_holdNextNameTest = true;
    // Starts true, so a false result shows the reader really answered from the "pad" list.
    bool renderOn = true;
    std::thread reader([&] { renderOn = keplin::channel_on("render"); });
    // Waits until the reader holds the "pad" list before changing it twice.
    g_nameTestHeld.acquire();
    keplin::enable_channels("render");
    keplin::enable_channels("boot, render");
    const std::size_t keptWhileHeld = keplin::detail::kept_channel_snapshots();
    g_nameTestReleased.release();
    reader.join();
    // The hook is removed before the last change so that later name tests never block.
    keplin::detail::set_name_test_pause(nullptr);
    keplin::enable_channels("");

    EXPECT_FALSE(renderOn) << "render was off in the list the reader took";
    EXPECT_GE(keptWhileHeld, 1u) << "the held list was freed under its reader";
    EXPECT_EQ(keplin::detail::kept_channel_snapshots(), 0u) << "lists kept after their last reader";
}

TEST_F(SinkTest, LineKeepsItsCapAndStartsAfreshAfterAFlush) {
    keplin::Line line;
    // Line keeps 4096 characters and then appends "...", giving 4099. After truncation, further
    // append and add calls are ignored, so the size stays at 4099.
    line.append(std::string(5000, 'x'));
    EXPECT_EQ(line.text().size(), 4099u);
    EXPECT_EQ(line.text().substr(4090), "xxxxxx...");
    EXPECT_TRUE(line.truncated());
    line.append("more");
    line.add("{}", 12);
    EXPECT_EQ(line.text().size(), 4099u);

    line.flush(keplin::Level::info, "boot");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_TRUE(lines[0].line.ends_with("x..."));

    // A flush empties the Line, so this second flush has nothing to write.
    line.flush(keplin::Level::info, "boot");
    EXPECT_EQ(lines.size(), 1u) << "an empty line writes nothing";

    line.append(std::string(4090, 'a'));
    // 4090 'a's leave room for 6 more characters, so only "bcdefg" fits before "...": 4088 + "aa"
    // + "bcdefg" + "..." = 4099.
    line.add("{}", "bcdefgh");
    EXPECT_EQ(line.text().substr(4088), "aabcdefg...");
    // With boot off, flush_debug writes nothing but still clears the text and the truncated flag.
    line.flush_debug("boot");
    EXPECT_EQ(lines.size(), 1u) << "debug channel boot is off";
    EXPECT_TRUE(line.text().empty());
    EXPECT_FALSE(line.truncated());

    // add returns the Line, so calls can be chained.
    line.add("{}-{}", 1, 2).add("!");
    keplin::enable_channels("boot");
    line.flush_debug(keplin::Channel{"boot"});
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(after_timestamp(lines[1].line), "[boot] 1-2!");
}

TEST_F(SinkTest, ALineLoggedWhileAnotherIsFormattedLeavesItWhole) {
    keplin::info("outer", "before {} after {:03}", LogsWhileFormatted{}, 7);
    keplin::Line line;
    line.add("piece {} ", LogsWhileFormatted{}).add("{}", 8);
    line.flush(keplin::Level::info, "outer");

    // Four lines: the inner warn, the outer info, a second inner warn raised inside Line::add, and
    // the flushed Line. lines[2], the second inner warn, is not checked.
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(after_timestamp(lines[0].line), "[inner:warn] formatting 1 of 2");
    EXPECT_EQ(after_timestamp(lines[1].line), "[outer] before value after 007");
    EXPECT_EQ(after_timestamp(lines[3].line), "[outer] piece value 8");
}

// The sink keeps what it is given in storage of its own, as a bug-report ring
// would, and the caller keeps its Line, so that the count is the logger's alone.
TEST(LogAllocation, AWarmLineAllocatesNothing) {
    std::array<char, 256> kept{};
    std::size_t kept_size = 0;
    // Copies at most 256 bytes into fixed storage, so the sink itself never allocates and any
    // counted allocation is the logger's.
    keplin::set_sink([&](keplin::Level, std::string_view line) {
        kept_size = std::min(line.size(), kept.size());
        std::copy_n(line.begin(), kept_size, kept.begin());
    });
    keplin::enable_channels("journal");
    static const keplin::Channel journal{"journal"};
    // This string is far longer than typical small-string storage, so any temporary std::string
    // copy of it would allocate.
    const std::string writer = "a writer name longer than any short string";
    keplin::Line line;
    const auto logEveryWay = [&](int round) {
        keplin::info("journal", "\nnew row: screen {} writer {} 0x{:08X}", round, writer, 0xC0FFEEu);
        keplin::warn(journal, "{} rows held", round);
        keplin::debug(journal, "{:>40}", writer);
        line.add("{} {}", writer, round).add(" {}", writer);
        line.flush(keplin::Level::error, "journal");
    };
    // The first round warms up whatever the logger reuses; rounds 1 to 3 must then allocate
    // nothing.
    logEveryWay(0);
    const std::uint64_t before = bench::allocationCount();
    for (int round = 1; round <= 3; ++round) {
        logEveryWay(round);
    }
    const std::uint64_t allocated = bench::allocationCount() - before;
    keplin::set_sink({});
    keplin::enable_channels("");

    EXPECT_EQ(allocated, 0u);
    const std::string last(kept.data(), kept_size);
    // The last line written is round 3's Line flush, which ends with the writer, "3" and the
    // writer again.
    EXPECT_TRUE(last.ends_with("[journal:error] " + writer + " 3 " + writer)) << last;
}

// --- behaviour that depends on the environment, in child processes ---

KEPLIN_SCENARIO(timestamp_is_utc) {
    using namespace std::chrono;
    const auto before = system_clock::now();
    keplin::warn("boot", "text");
    const auto after = system_clock::now();
    // Prints the wall clock in milliseconds before and after the warn, for the parent to bracket
    // the logged stamp.
    std::printf("%lld %lld\n", static_cast<long long>(duration_cast<milliseconds>(before.time_since_epoch()).count()),
                static_cast<long long>(duration_cast<milliseconds>(after.time_since_epoch()).count()));
    return 0;
}

TEST(LogEnvironment, TimestampIsTheUtcWallClockInMilliseconds) {
    // A TZ that is not UTC makes a stamp in local time fail the comparison.
    const auto child = run_scenario("timestamp_is_utc", ChildOptions{.env = {{"TZ", "Asia/Kathmandu"}}});
    ASSERT_EQ(child.exit_code, 0) << child.err;
    std::smatch match;
    const std::string line = child.err.substr(0, child.err.find('\n'));
    ASSERT_TRUE(std::regex_match(line, match, kTimestamped)) << child.err;
    EXPECT_EQ(match[8].str(), "[boot:warn] text");
    std::tm utc{};
    utc.tm_year = std::stoi(match[1]) - 1900;
    utc.tm_mon = std::stoi(match[2]) - 1;
    utc.tm_mday = std::stoi(match[3]);
    utc.tm_hour = std::stoi(match[4]);
    utc.tm_min = std::stoi(match[5]);
    utc.tm_sec = std::stoi(match[6]);
    // timegm reads the fields as UTC; adding the millisecond group gives the stamp in epoch
    // milliseconds.
    const long long stamped = static_cast<long long>(timegm(&utc)) * 1000 + std::stoi(match[7]);
    long long before = 0;
    long long after = 0;
    std::istringstream(child.out) >> before >> after;
    // The lower bound is floored to its whole second before the comparison.
    EXPECT_LE(before / 1000 * 1000, stamped);
    EXPECT_LE(stamped, after);
}

KEPLIN_SCENARIO(report_channels) {
    // Prints each name as name=0 or name=1, then how many of two render debug calls formatted
    // their argument.
    for (const char* name : {"pad", "boot", "Pad", "render"}) {
        std::printf("%s=%d\n", name, keplin::channel_on(name) ? 1 : 0);
    }
    g_formats = 0;
    keplin::debug("render", "{}", Counted{});
    static const keplin::Channel render{"render"};
    keplin::debug(render, "{}", Counted{});
    std::printf("formats=%d\n", g_formats);
    return 0;
}

TEST(LogEnvironment, DebugVariableSelectsChannels) {
    struct Case {
        const char* list;  // nullptr: unset
        const char* expected;
    };
    const Case cases[] = {
        {" pad , boot,,all", "pad=1\nboot=1\nPad=1\nrender=1\nformats=2\n"},
        {"pad,boot", "pad=1\nboot=1\nPad=0\nrender=0\nformats=0\n"},
        {"", "pad=0\nboot=0\nPad=0\nrender=0\nformats=0\n"},
        {nullptr, "pad=0\nboot=0\nPad=0\nrender=0\nformats=0\n"},
    };
    for (const Case& c : cases) {
        ChildOptions options;
        if (c.list != nullptr) {
            options.env["ORVANTA_DEBUG"] = c.list;
        }
        const auto child = run_scenario("report_channels", options);
        ASSERT_EQ(child.exit_code, 0) << child.err;
        EXPECT_EQ(child.out, c.expected) << (c.list ? c.list : "(unset)");
    }
}

// The variable enables "all", but an empty list set through the API must still hold after the
// config prefix changes and the cache is reset, so "1 0" is expected.
KEPLIN_SCENARIO(api_list_outlives_environment_changes) {
    const bool before = keplin::channel_on("pad");
    keplin::enable_channels("");
    keplin::config::set_prefix("OTHER_");
    keplin::config::reset_cache();
    std::printf("%d %d\n", before ? 1 : 0, keplin::channel_on("pad") ? 1 : 0);
    return 0;
}

TEST(LogEnvironment, ApiChannelListOutlivesEnvironmentChanges) {
    const auto child =
        run_scenario("api_list_outlives_environment_changes", ChildOptions{.env = {{"ORVANTA_DEBUG", "all"}}});
    ASSERT_EQ(child.exit_code, 0) << child.err;
    EXPECT_EQ(child.out, "1 0\n");
}

KEPLIN_SCENARIO(environment_list_follows_cache_reset) {
    const bool before = keplin::channel_on("pad");
    // After this call, pad is off and boot is on, which matches the KEPLIN_DEBUG value the test
    // sets.
    keplin::config::set_channel_env("");
    const bool from_fallback_name = keplin::channel_on("boot");
    std::printf("%d %d %d\n", before ? 1 : 0, keplin::channel_on("pad") ? 1 : 0, from_fallback_name ? 1 : 0);
    return 0;
}

TEST(LogEnvironment, ChannelVariableRenamedRereadsTheEnvironment) {
    const auto child = run_scenario("environment_list_follows_cache_reset",
                                    ChildOptions{.env = {{"ORVANTA_DEBUG", "pad"}, {"KEPLIN_DEBUG", "boot"}}});
    ASSERT_EQ(child.exit_code, 0) << child.err;
    EXPECT_EQ(child.out, "1 0 1\n");
}

KEPLIN_SCENARIO(log_two_lines) {
    keplin::info("boot", "first");
    keplin::warn("boot", "second");
    return 0;
}

KEPLIN_SCENARIO(log_every_level) {
    keplin::info("boot", "\n\nfirst {}", 1);
    keplin::warn("boot", "second");
    keplin::error("boot", "third");
    keplin::Line line;
    // The leading newline inside a Line is moved in front of the timestamp, just as it is for a
    // direct log call.
    line.add("{}", "\nfourth");
    line.flush(keplin::Level::info, "boot");
    return 0;
}

KEPLIN_SCENARIO(log_to_default_outputs) {
    // Writes "mirrored" to the file and to stderr, then turns mirroring off so that "file only"
    // reaches the file alone.
    keplin::set_log_outputs({std::getenv("TEST_LOG_PATH"), true});
    keplin::info("boot", "mirrored");
    keplin::set_log_outputs({std::getenv("TEST_LOG_PATH"), false});
    keplin::info("boot", "file only");
    return 0;
}

class LogFileTest : public ::testing::Test {
protected:
    testsupport::ScratchDirectory dir{"keplin-log"};
};

TEST_F(LogFileTest, LogFileVariableAppendsAndSilencesStandardError) {
    const auto path = dir / "run.log";
    { std::ofstream(path) << "earlier\n"; }
    const auto child = run_scenario("log_two_lines", ChildOptions{.env = {{"ORVANTA_LOG_FILE", path.string()}}});
    ASSERT_EQ(child.exit_code, 0);
    EXPECT_EQ(child.err, "");
    const std::string text = testsupport::readText(path);
    // "earlier" is still at the start, so the log file is appended to rather than truncated.
    EXPECT_EQ(text.rfind("earlier\n[", 0), 0u) << text;
    EXPECT_EQ(testsupport::lines_with(text, "] [boot] first").size(), 1u);
    EXPECT_EQ(testsupport::lines_with(text, "] [boot:warn] second").size(), 1u);
}

TEST_F(LogFileTest, StreamsTakeEachLineWholeWithOneNewline) {
    // Each logged line ends with exactly one newline, and leading newlines come before its
    // timestamp.
    const std::string stamp = R"(\[\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}\.\d{3}Z\] )";
    const std::regex expected("\n\n" + stamp + R"(\[boot\] first 1\n)" + stamp + R"(\[boot:warn\] second\n)" + stamp +
                              R"(\[boot:error\] third\n\n)" + stamp + R"(\[boot\] fourth\n)");

    const auto to_stderr = run_scenario("log_every_level", ChildOptions{});
    ASSERT_EQ(to_stderr.exit_code, 0);
    EXPECT_TRUE(std::regex_match(to_stderr.err, expected)) << to_stderr.err;

    const auto path = dir / "every-level.log";
    const auto to_file = run_scenario("log_every_level", ChildOptions{.env = {{"ORVANTA_LOG_FILE", path.string()}}});
    ASSERT_EQ(to_file.exit_code, 0);
    EXPECT_EQ(to_file.err, "");
    const std::string text = testsupport::readText(path);
    EXPECT_TRUE(std::regex_match(text, expected)) << text;

    const auto mirrored = dir / "mirrored.log";
    const auto to_both =
        run_scenario("log_to_default_outputs", ChildOptions{.env = {{"TEST_LOG_PATH", mirrored.string()}}});
    ASSERT_EQ(to_both.exit_code, 0);
    EXPECT_TRUE(std::regex_match(to_both.err, std::regex(stamp + R"(\[boot\] mirrored\n)"))) << to_both.err;
}

TEST_F(LogFileTest, UnopenableLogFileFallsBackToStandardError) {
    // The parent directory does not exist, so opening fails. Lines then go to stderr along with
    // one log:error line naming the variable, the path and the system's reason.
    const auto child = run_scenario(
        "log_two_lines", ChildOptions{.env = {{"ORVANTA_LOG_FILE", (dir / "missing" / "run.log").string()}}});
    ASSERT_EQ(child.exit_code, 0);
    EXPECT_EQ(testsupport::lines_with(child.err, "[boot] first").size(), 1u) << child.err;
    EXPECT_EQ(testsupport::lines_with(child.err, "[boot:warn] second").size(), 1u);
    EXPECT_EQ(
        testsupport::lines_with(child.err, "[log:error] ORVANTA_LOG_FILE=" + (dir / "missing" / "run.log").string() +
                                               " cannot be opened: No such file or directory")
            .size(),
        1u)
        << child.err;
}

TEST_F(LogFileTest, DefaultOutputsMirrorToStandardErrorWhenAsked) {
    const auto path = dir / "default.log";
    const auto child = run_scenario("log_to_default_outputs", ChildOptions{.env = {{"TEST_LOG_PATH", path.string()}}});
    ASSERT_EQ(child.exit_code, 0);
    const std::string text = testsupport::readText(path);
    EXPECT_EQ(testsupport::lines_with(text, "[boot] mirrored").size(), 1u);
    EXPECT_EQ(testsupport::lines_with(text, "[boot] file only").size(), 1u);
    EXPECT_EQ(testsupport::lines_with(child.err, "[boot] mirrored").size(), 1u) << child.err;
    EXPECT_TRUE(testsupport::lines_with(child.err, "file only").empty());
}

TEST_F(LogFileTest, ExplicitLogFileIsNotMirroredEvenWithDefaultOutputs) {
    const auto path = dir / "explicit.log";
    const auto child = run_scenario(
        "log_to_default_outputs",
        ChildOptions{.env = {{"TEST_LOG_PATH", (dir / "unused.log").string()}, {"ORVANTA_LOG_FILE", path.string()}}});
    ASSERT_EQ(child.exit_code, 0);
    EXPECT_EQ(child.err, "");
    EXPECT_EQ(testsupport::lines_with(testsupport::readText(path), "[boot]").size(), 2u);
    // With the log-file variable set, the path passed to set_log_outputs is never created.
    EXPECT_FALSE(std::filesystem::exists(dir / "unused.log"));
}

}  // namespace
