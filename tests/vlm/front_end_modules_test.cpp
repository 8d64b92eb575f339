/*
 * Tests modules loaded from the disc into the front end's window, through the guest's own module
 * loader, together with one sound bank routine run to its end. The movie player and the memory
 * screen run as FieldCall objects. begin places the call, each advance runs it until it yields,
 * stops at a field or returns, and giveUp abandons it. The memory-screen tests steer the screen's
 * countdown through the field-count, card-event, card-status and result words. Their cases check
 * when the fade starts, when the screen is cut to its last 24 fields and which answer it keeps.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game/execution/FieldCall.h"
#include "game/execution/guest_calls.h"
#include "psx/hle/gpr.h"
#include "vlm/disc_machine.h"

namespace {

using testsupport::captureLines;
using vlm::FieldCall;
using vlmtest::DiscMachine;
using vlmtest::kMapped;
using vlmtest::kTestStrings;

constexpr std::uint32_t kModuleLoader = 0x80082508;
constexpr std::uint32_t kFrontEndWindow = 0x800D5D20;
constexpr std::uint32_t kMoviePlayer = 0x800D7088;
constexpr std::uint32_t kMemoryScreen = 0x800D9704;
constexpr std::uint32_t kFade = 0x80077598;
constexpr std::uint32_t kFieldCount = 0x800A1174;
constexpr std::uint32_t kScreenResult = 0x800A1670;
constexpr std::uint32_t kCardEvents = 0x800A1480;
constexpr std::uint32_t kCardStatus = 0x800A11E4;
// Every bit is set except bit 3; the skip test writes this to port 1 as Start held.
constexpr std::uint16_t kStartHeld = 0xFFFF & ~(1u << 3);

void loadModule(DiscMachine& m, std::string_view name) {
    // The module name goes 0x100 past kTestStrings, clear of the path the movie tests write at
    // kTestStrings itself.
    m.putString(kTestStrings + 0x100, name);
    const std::array<std::uint32_t, 2> arguments{kTestStrings + 0x100, kFrontEndWindow};
    vlm::callGuestToReturn(m.core(), {.site = {kModuleLoader, 0x8007A9E8}, .arguments = arguments, .owner = "test"});
}

TEST(SoundBankProcessor, RunsToItsEndInOneHostStep) {
    DiscMachine m;
    // The stub answers both v0 and v1, and the test reads v1 back from register 3.
    m.script().add({.routine = 0x8007F108, .flags = VLM_STUB_ANSWERS_V0 | VLM_STUB_ANSWERS_V1, .v0 = 0x11, .v1 = 0x22});
    // The routine burns three fields; a call held to one field returns all the same.
    EXPECT_EQ(vlm::callGuestToReturn(m.core(), {.site = {0x8007F108, 0x8007A9E8}, .owner = "test"}), 0x11u);
    EXPECT_EQ(m.core().gpr(3), 0x22u) << "v1";
}

// The movie player of the movie module, called as the front end calls it.
class MoviePlayer : public testing::Test {
protected:
    void SetUp() override {
        // Set before the module loads, and cleared in TearDown so later tests do not inherit it.
        psx::config::set_runtime("ORVANTA_FMV_FPS", "0");
        loadModule(m, "fmv\\fmv.bin");
    }
    void TearDown() override { psx::config::clear_runtime("ORVANTA_FMV_FPS"); }

    // Only places the call; nothing runs until advance.
    void begin(std::string_view path) {
        m.putString(kTestStrings, path);
        const std::array<std::uint32_t, 1> arguments{kTestStrings};
        call.begin(m.core(), {.site = {kMoviePlayer, 0x8007A9E8}, .arguments = arguments, .owner = "movie test"});
    }

    DiscMachine m;
    FieldCall call;
};

TEST_F(MoviePlayer, ShowsOnePicturePerLogicFrameToTheEnd) {
    begin("\\MOVIES\\SHORT.STR;1");
    std::vector<std::uint64_t> shown;
    // At most 20 advances. Each one must yield until the call returns, and the count of pictures
    // shown is recorded after every advance.
    for (int frame = 0; frame < 20; ++frame) {
        const FieldCall::Step step = call.advance(m.core());
        shown.push_back(m.game->fmv.framesShown());
        if (step == FieldCall::Step::returned) {
            break;
        }
        ASSERT_EQ(step, FieldCall::Step::yielded);
    }
    EXPECT_EQ(call.result(), 0u);
    ASSERT_GE(shown.size(), 7u);
    // The movie has six pictures, and the loop above checks no advance shows more than one.
    EXPECT_EQ(shown.back(), 6u) << "every picture of the movie";
    for (std::size_t i = 1; i < shown.size(); ++i) {
        EXPECT_LE(shown[i], shown[i - 1] + 1) << "frame " << i;
    }
}

TEST_F(MoviePlayer, StartSkipsAndAnswersTheGamesWord) {
    // The word is preset so the answer after a skip can be told from 0.
    m.core().mem_w32(kScreenResult, 0x55, kMapped);
    begin("\\MOVIES\\SHORT.STR;1");
    EXPECT_EQ(call.advance(m.core()), FieldCall::Step::yielded);
    EXPECT_EQ(call.advance(m.core()), FieldCall::Step::yielded);
    m.game->pad.port1 = kStartHeld;
    // Two yields show the movie running; Start held makes the third advance return.
    EXPECT_EQ(call.advance(m.core()), FieldCall::Step::returned);
    EXPECT_TRUE(m.game->fmv.skipped());
    EXPECT_EQ(call.result(), 0x55u);
}

TEST_F(MoviePlayer, AnEmptyPathIsRefusedWithoutTouchingThePlayer) {
    // The empty path is placed and begun, and the very first advance must return.
    begin("");
    testsupport::LogCapture log;
    EXPECT_EQ(call.advance(m.core()), FieldCall::Step::returned);
    EXPECT_EQ(call.result(), 0u);
    EXPECT_TRUE(log.contains("[vlm-fmv:error] movie player refused: empty path at 0x80180000"));
    EXPECT_TRUE(m.game->fmv.done());
    EXPECT_EQ(m.game->fmv.framesShown(), 0u);
}

// The memory screen, entered as the outer loop enters it: inside a field call.
class MemoryScreen : public testing::Test {
protected:
    void SetUp() override {
        loadModule(m, "bits\\memory.bin");
        // The flag is set before begin, as the outer loop has it when it enters the screen. SetUp
        // runs again from several tests after giveUp, to reopen on the same machine.
        m.session().fieldCallActive = true;
        const std::array<std::uint32_t, 1> arguments{7};
        call.begin(m.core(), {.site = {kMemoryScreen, 0x8007A9E8}, .arguments = arguments, .owner = "screen test"});
    }

    // One entry with the field count the barrier published; the fade calls it made.
    std::size_t enter(std::uint32_t fields, FieldCall::Step expected = FieldCall::Step::atField) {
        // Publishes the field count the barrier would, then advances once, expecting the given
        // step.
        m.core().mem_w32(kFieldCount, fields, kMapped);
        const auto lines = captureLines("guest", [&] { EXPECT_EQ(call.advance(m.core()), expected); });
        return vlmtest::callsOf(lines, kFade).size();
    }

    DiscMachine m;
    FieldCall call;
    // Bound to the session of the one machine, so it still names the live screen after SetUp
    // reopens it.
    vlm::MemoryScreen& screen = m.session().memoryScreen;
};

TEST_F(MemoryScreen, TheFirstEntryOpensTheScreenAndYieldsItsField) {
    const auto lines = captureLines("guest", [&] { EXPECT_EQ(call.advance(m.core()), FieldCall::Step::atField); });
    ASSERT_EQ(vlmtest::callsOf(lines, 0x8003D084).size(), 1u);
    // The 7 given to begin reaches this routine as its first argument.
    EXPECT_EQ(vlmtest::callsOf(lines, 0x8003D084).front().substr(0, 20), "8003D084(7, 0, 0, 0)");
    EXPECT_TRUE(screen.active);
    // The count starts at 600 even though the limit is 300, because the result word is 0 here.
    EXPECT_EQ(screen.remaining, 600);
    EXPECT_EQ(screen.limit, 300);
    EXPECT_TRUE(m.session().fieldServiced);
    EXPECT_EQ(m.core().mem_r32(kFieldCount), 1u) << "one field served";
}

TEST_F(MemoryScreen, TheFadeStartsOnceTheCountFallsBelow24) {
    struct Case {
        std::int32_t remaining;
        std::int32_t after;
        std::size_t fades;
    };
    // The second entry counts two fields, and the fade starts only when the count crosses from 24
    // or more to below 24. So 25 to 23 and 24 to 22 fade, while 30 to 28 and 23 to 21 do not.
    for (const Case c : {Case{30, 28, 0}, Case{25, 23, 1}, Case{24, 22, 1}, Case{23, 21, 0}}) {
        enter(1);
        screen.remaining = c.remaining;
        const std::size_t fades = enter(2);
        EXPECT_EQ(screen.remaining, c.after) << c.remaining;
        EXPECT_EQ(fades, c.fades) << c.remaining;
        call.giveUp();
        SetUp();
    }
}

TEST_F(MemoryScreen, TheCardsDoneBitEndsTheScreen24FieldsLater) {
    enter(1);
    screen.remaining = 200;
    // Bit 3 of the card events is the done bit.
    m.core().mem_w16(kCardEvents, 1u << 3, kMapped);
    m.core().mem_w16(kScreenResult, 0xFFFE, kMapped);
    enter(1);
    // From 200, one field with the done bit cuts the count straight to 24.
    EXPECT_EQ(screen.remaining, 24);
    m.core().mem_w16(kCardEvents, 0, kMapped);
    m.core().mem_w16(kScreenResult, 3, kMapped);
    std::size_t fades = 0;
    // 23 single fields take 24 down to 1, and the next entry returns, with one fade on the way.
    for (int field = 1; field < 24; ++field) {
        fades += enter(1);
    }
    fades += enter(1, FieldCall::Step::returned);
    EXPECT_EQ(fades, 1u);
    EXPECT_EQ(call.result(), 0xFFFFFFFEu) << "the halfword as read in the entry that saw the bit, sign-extended";
    EXPECT_FALSE(screen.active);
}

// The card's done bit counts while the screen has its closing fields left:
// on the field whose count reaches 24 it still sets the answer, one field
// later it is too late.
TEST_F(MemoryScreen, TheCardsDoneBitCountsUpToTheFieldThatReachesTheClosingCount) {
    struct Case {
        std::int32_t remaining;  // before the field, which counts one
        std::int32_t after;
        std::int32_t result;
    };
    // Counting one field: 26 becomes 25 and is cut to 24, and 25 becomes 24; both keep 0x42. 24
    // becomes 23, past the closing count, and leaves the answer at 0.
    for (const Case c : {Case{26, 24, 0x42}, Case{25, 24, 0x42}, Case{24, 23, 0}}) {
        enter(1);
        m.core().mem_w16(kCardEvents, 1u << 3, kMapped);
        m.core().mem_w16(kScreenResult, 0x42, kMapped);
        screen.remaining = c.remaining;
        enter(1);
        EXPECT_EQ(screen.remaining, c.after) << c.remaining;
        EXPECT_EQ(screen.result, c.result) << c.remaining;
        call.giveUp();
        m.core().mem_w16(kCardEvents, 0, kMapped);
        m.core().mem_w16(kScreenResult, 0, kMapped);
        SetUp();
    }
}

// Card events from 0x1000 with a card status up to 0xFFF close a screen that
// has counted below its starting count, to its last 24 fields, without
// taking the screen's answer as the card's done bit does.
TEST_F(MemoryScreen, CardEventsCloseAScreenBelowItsStartingCount) {
    struct Case {
        const char* name;
        std::uint16_t events;
        std::uint16_t status;
        bool longScreen;  // opened with a nonzero 0x800A1670: 600 fields, else 300
        std::int32_t remaining;
        std::int32_t after;
    };
    // The field is counted first and then compared with the starting count. 301 becomes 300, not
    // below the short screen's 300, so it stays; 300 becomes 299 and is cut to 24. 26 becomes 25
    // and is cut to 24, while 24 becomes 23 and stays.
    const std::vector<Case> cases{
        {"the first closing events", 0x1000, 0x0FFF, false, 100, 24},
        {"events just below, the done bit clear", 0x0FF7, 0x0000, false, 100, 99},
        {"a status just past", 0x1000, 0x1000, false, 100, 99},
        {"the highest events, the done bit clear", 0xFFF7, 0x0000, false, 100, 24},
        {"a count reaching 25", 0x1000, 0x0000, false, 26, 24},
        {"a count already below 24", 0x1000, 0x0000, false, 24, 23},
        {"a count at the short screen's start", 0x1000, 0x0000, false, 301, 300},
        {"a count just below the short screen's start", 0x1000, 0x0000, false, 300, 24},
        {"a short screen's first field", 0x1000, 0x0000, false, 600, 599},
        {"a long screen's first field", 0x1000, 0x0000, true, 600, 24},
    };
    for (const Case& c : cases) {
        // A nonzero result word before the first entry opens the 600-field screen, and 0 opens the
        // 300-field one.
        m.core().mem_w16(kScreenResult, c.longScreen ? 5 : 0, kMapped);
        enter(1);
        ASSERT_EQ(screen.limit, c.longScreen ? 600 : 300) << c.name;
        m.core().mem_w16(kCardEvents, c.events, kMapped);
        m.core().mem_w16(kCardStatus, c.status, kMapped);
        screen.remaining = c.remaining;
        enter(1);
        EXPECT_EQ(screen.remaining, c.after) << c.name;
        // Unlike the done bit, these events leave the screen's answer at 0.
        EXPECT_EQ(screen.result, 0) << c.name;
        call.giveUp();
        m.core().mem_w16(kCardEvents, 0, kMapped);
        m.core().mem_w16(kCardStatus, 0, kMapped);
        SetUp();
    }
}

}  // namespace
