/*
 * Tests how the diagnostic knobs are read: each psx::config getter parses its knob's text into a
 * struct, an optional or a list. Each test sets a knob's run-time layer for one scope with
 * RuntimeValue and, where errors matter, collects the log lines with captureLines. The checks
 * cover defaults, number bases, separators, and what happens to each knob on negative or malformed
 * text. Some bad input discards the whole value and logs an error. Some is dropped silently. A
 * negative count is clamped to zero.
 */
#include "psx/config/diagnostic_config.h"

#include <gtest/gtest.h>

#include "config/knob_testing.h"

namespace {

using knobtesting::captureLines;
using knobtesting::RuntimeValue;
namespace config = psx::config;

TEST(DiagnosticKnobs, AllAreRunOnlyWithTheirDefaults) {
    for (const char* name : {"ORVANTA_CW", "ORVANTA_SNAP_AT", "ORVANTA_GPU_DEBUG", "ORVANTA_GUEST_POKE",
                             "ORVANTA_FORCE_STOP_AT", "ORVANTA_MEMCENSUS_OUT"}) {
        // Each of these knobs must be registered as run-only.
        ASSERT_NE(keplin::cvar::find(name), nullptr) << name;
        EXPECT_TRUE(keplin::cvar::find(name)->run_only()) << name;
    }
    const auto watch = config::store_watch();
    EXPECT_EQ(watch.spec, "");
    EXPECT_FALSE(watch.range.has_value());
    EXPECT_EQ(watch.maxHits, 64);
    const auto schedule = config::snapshot_schedule();
    EXPECT_TRUE(schedule.frames.empty());
    EXPECT_EQ(schedule.every, 0);
    EXPECT_EQ(schedule.max, 8);
    EXPECT_EQ(config::gpu_scene_dump_frame(), -1);
    const auto forced = config::forced_input();
    EXPECT_FALSE(forced.buttons.has_value());
    EXPECT_EQ(forced.holdFrom, 0);
    EXPECT_EQ(forced.stopAt, -1);
}

TEST(DiagnosticKnobs, FrameListsParseOrReportAndScheduleNothing) {
    {
        // Commas, spaces and tabs all separate frames, and a "0x" prefix reads hex, so 0x10
        // becomes 16.
        RuntimeValue at("ORVANTA_SNAP_AT", "100, 200\t0x10");
        EXPECT_EQ(config::snapshot_schedule().frames, (std::vector<std::uint32_t>{100, 200, 16}));
    }
    RuntimeValue at("ORVANTA_SHOT_AT", "100,abc");
    // frames starts as {1}, so an empty result shows that the getter replaced it, not that nothing
    // ran.
    std::vector<std::uint32_t> frames{1};
    const auto lines = captureLines([&] { frames = config::gpu_shot_frames(); });
    // One bad entry discards the whole list, and the error line says so.
    EXPECT_TRUE(frames.empty());
    EXPECT_EQ(lines, std::vector<std::string>{
                         "[cfg:error] ORVANTA_SHOT_AT='100,abc' is not a list of frame numbers; nothing is scheduled"});
}

TEST(DiagnosticKnobs, NonPositiveCountsBecomeZero) {
    // Negative values become 0, and a maxHits of 0 is kept as 0 rather than falling back to the
    // default of 64.
    RuntimeValue every("ORVANTA_SNAP_EVERY", "-5");
    RuntimeValue max("ORVANTA_SNAP_MAX", "-5");
    RuntimeValue hits("ORVANTA_CW_MAX", "0");
    RuntimeValue holdAt("ORVANTA_FORCE_HOLD_AT", "-3");
    EXPECT_EQ(config::snapshot_schedule().every, 0);
    EXPECT_EQ(config::snapshot_schedule().max, 0);
    EXPECT_EQ(config::store_watch().maxHits, 0);
    EXPECT_EQ(config::forced_input().holdFrom, 0);
}

TEST(DiagnosticKnobs, StoreWatchRangeNeedsTwoHexAddresses) {
    {
        RuntimeValue spec("ORVANTA_CW", "80010000,0x80010FFF");
        const auto watch = config::store_watch();
        ASSERT_TRUE(watch.range.has_value());
        EXPECT_EQ(watch.range->first, 0x80010000u);
        EXPECT_EQ(watch.range->second, 0x80010FFFu);
    }
    // A single address keeps its text as the spec, gives no range and logs nothing.
    RuntimeValue spec("ORVANTA_CW", "80010000");
    const auto lines = captureLines([] {
        const auto watch = config::store_watch();
        EXPECT_EQ(watch.spec, "80010000");
        EXPECT_FALSE(watch.range.has_value());
    });
    EXPECT_TRUE(lines.empty());
}

TEST(DiagnosticKnobs, GuestPokesAreAllOrNothing) {
    struct Case {
        const char* text;
        std::optional<std::vector<std::pair<std::uint32_t, std::uint32_t>>> pokes;  // {value, size}
    };
    using Pokes = std::vector<std::pair<std::uint32_t, std::uint32_t>>;
    const Case cases[] = {
        {"80010000:12", Pokes{{0x12, 1}}},
        {"80010000:1234:2,80010004:0xdeadbeef:4", Pokes{{0x1234, 2}, {0xDEADBEEF, 4}}},
        {"80010000:12:3", std::nullopt},
        {"80010000:1:2:4", std::nullopt},
        {"80010000:12,zz:1", std::nullopt},
        {"80010000::2", std::nullopt},
        {"80010000", std::nullopt},
        {"", Pokes{}},
    };
    for (const Case& c : cases) {
        RuntimeValue poke("ORVANTA_GUEST_POKE", c.text);
        std::optional<std::vector<config::GuestPoke>> parsed;
        // Good or bad, parsing a poke never logs a line.
        EXPECT_TRUE(captureLines([&] { parsed = config::guest_poke(); }).empty());
        ASSERT_EQ(parsed.has_value(), c.pokes.has_value()) << c.text;
        if (!parsed) {
            continue;
        }
        Pokes got;
        for (const config::GuestPoke& p : *parsed) {
            got.emplace_back(p.value, p.size);
        }
        EXPECT_EQ(got, *c.pokes) << c.text;
        // guest_poke_text returns the knob's text exactly as it was set.
        EXPECT_EQ(config::guest_poke_text(), c.text);
    }
}

TEST(DiagnosticKnobs, PadMasksAreSixteenBitHex) {
    {
        RuntimeValue buttons("ORVANTA_FORCE_BUTTONS", "FFFF");
        RuntimeValue hold("ORVANTA_FORCE_HOLD", "0x4000");
        EXPECT_EQ(config::forced_input().buttons, 0xFFFF);
        EXPECT_EQ(config::forced_input().hold, 0x4000);
    }
    // 0x10000 needs 17 bits, so it is refused with an error and no mask is kept.
    RuntimeValue buttons("ORVANTA_FORCE_BUTTONS", "10000");
    std::optional<std::uint16_t> mask{1};
    const auto lines = captureLines([&] { mask = config::forced_input().buttons; });
    EXPECT_FALSE(mask.has_value());
    EXPECT_EQ(lines,
              std::vector<std::string>{"[cfg:error] ORVANTA_FORCE_BUTTONS='10000' is not a hex pad mask; ignored"});
}

TEST(DiagnosticKnobs, SpuBacktraceOffsetReportsOnItsOwnChannel) {
    // An unset offset yields no value and logs nothing.
    EXPECT_TRUE(captureLines([] { EXPECT_FALSE(config::spu_write_backtrace().has_value()); }).empty());
    {
        RuntimeValue offset("ORVANTA_SPUBT", "0x1F0");
        EXPECT_EQ(config::spu_write_backtrace(), 0x1F0u);
    }
    RuntimeValue offset("ORVANTA_SPUBT", "voice");
    const auto lines = captureLines([] { EXPECT_FALSE(config::spu_write_backtrace().has_value()); });
    // This error goes out under the "config" prefix, not "cfg", and the value is not quoted.
    EXPECT_EQ(lines,
              std::vector<std::string>{"[config:error] ORVANTA_SPUBT=voice is not a hex SPU register offset; ignored"});
}

}  // namespace
