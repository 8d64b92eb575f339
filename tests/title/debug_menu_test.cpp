/*
 * Tests TitleDebugMenu's command path. run finds the verb by its first word and parses each
 * argument against its declared parameter. It answers with a usage line or a refusal, asks the
 * verb's own refusal only once the arguments parse, and then hands the parsed slots to run. The
 * fixture declares one verb for each kind of parameter, and echo prints the slots so the table can
 * read them. Further tests cover how verbs, sections and readouts are laid out, and the text of a
 * TitleIntSetting.
 */
#include "psx/game/TitleDebugMenu.h"

#include <gtest/gtest.h>
#include <array>

#include "psx/debug/CommandArgs.h"
#include "psx/game/TitleIntSetting.h"
#include "support/null_runtime.h"

namespace {

using psx::game::DebugCall;
using psx::game::DebugNames;
using psx::game::DebugParam;
using psx::game::DebugVerb;
using psx::game::TitleDebugMenu;

// There are three names, so a track is its index 0..2 or, for a named parameter, its exact name.
constexpr std::array<const char*, 3> kTracks{"intro", "field", "boss"};

// The reply to a command line, or "<none>" when no verb of the menu takes it.
std::string reply(const TitleDebugMenu& menu, Core& core, std::string_view line) {
    std::string text;
    // text is read only when some verb took the line.
    return menu.run(core, psx::debug::CommandArgs(line), text) ? text : "<none>";
}

// Echoes its parsed slots as "value/present" pairs.
void echo(const DebugCall& call) {
    // Every echo reply in the table shows four pairs, with absent slots as 0/-.
    for (std::size_t i = 0; i < call.args.values.size(); ++i) {
        call.reply += fmt::format("{}{}/{}", i == 0 ? "" : " ", call.args.values[i].value,
                                  call.args.values[i].present ? "+" : "-");
    }
}

class DebugMenu : public ::testing::Test {
protected:
    DebugMenu() {
        // A named parameter takes an index or an exact-case name, and both store the index. The
        // refusal counts its calls; an empty string lets the verb run.
        menu.verb({.name = "pick",
                   .help = "Pick a track",
                   .params = {DebugParam::named("track", DebugNames::of(kTracks))},
                   .run = echo,
                   .refusal = [this](Core&) {
                       ++refusalAsked;
                       return std::string(busy ? "busy" : "");
                   }});
        // A word parameter takes names only, so a digit is refused.
        menu.verb(
            {.name = "mode", .params = {DebugParam::word("mode", DebugNames::of(std::span(kTracks)))}, .run = echo});
        // With no names, every word is refused and the message lists none.
        menu.verb({.name = "none",
                   .params = {DebugParam::word("mode", DebugNames::of(std::span<const char* const>()))},
                   .run = echo});
        // Hex bounds are shown in hex; 0x1F0 stores 496.
        menu.verb({.name = "poke",
                   .params = {DebugParam::hex("address", 0x100, 0x1FF), DebugParam::integer("count", 1, 8)},
                   .run = echo});
        // The table shows a bare "maybe" taken with every slot absent.
        menu.verb({.name = "maybe",
                   .params = {DebugParam::integer("a", 0, 9).orAbsent(), DebugParam::integer("b", 0, 9)},
                   .run = echo});
        // The table's reply has lost these trailing newlines, so the menu trims them. The text
        // slot keeps the rest of the line as typed, minus its line end.
        menu.verb({.name = "say",
                   .params = {DebugParam::integer("n", 0, 9), DebugParam::text("words")},
                   .run = [](const DebugCall& call) { call.reply = std::string(call.args.texts[1]) + "\nend\n\n\n"; }});
    }

    std::unique_ptr<Core> core = testsupport::makeCore();
    TitleDebugMenu menu;
    int refusalAsked = 0;
    bool busy = false;
};

TEST_F(DebugMenu, ParsesChecksAndRefusesByTable) {
    const struct {
        std::string_view line;
        std::string_view reply;
    } cases[] = {
        {"pick 1", "1/+ 0/- 0/- 0/-"},
        {"pick boss", "2/+ 0/- 0/- 0/-"},
        {"pick 7", "refused: track 7 is out of range (0..2)"},
        {"pick x", "refused: track 'x' is not one of 0..2"},
        {"pick Boss", "refused: track 'Boss' is not one of 0..2"},
        {"pick 1 2", "usage: pick <track>"},
        {"pick", "usage: pick <track>"},
        {"mode 1", "refused: mode '1' is not one of intro|field|boss"},
        {"mode field", "1/+ 0/- 0/- 0/-"},
        {"none x", "refused: mode 'x' is not one of "},
        {"poke 0x1F0 8", "496/+ 8/+ 0/- 0/-"},
        {"poke 200 1", "refused: address 200 is out of range (0x100..0x1FF)"},
        {"poke 0x100 0", "refused: count 0 is out of range (1..8)"},
        {"poke 0x100 +1", "refused: count '+1' is not one of 1..8"},
        {"maybe", "0/- 0/- 0/- 0/-"},
        {"say 1 two  words\tand more\r\n", "two  words\tand more\nend"},
        {"nothing here", "<none>"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(reply(menu, *core, c.line), c.reply) << c.line;
    }
}

TEST_F(DebugMenu, AsksTheRefusalOnlyAfterTheArgumentsParse) {
    // The out-of-range argument is refused before the refusal is asked, so "busy" is not reported
    // and the counter stays 0.
    busy = true;
    EXPECT_EQ(reply(menu, *core, "pick 9"), "refused: track 9 is out of range (0..2)");
    EXPECT_EQ(refusalAsked, 0);
    EXPECT_EQ(reply(menu, *core, "pick 0"), "refused: busy");
    EXPECT_EQ(refusalAsked, 1);
}

TEST(DebugMenuBuilding, SectionsReadoutsAndUsage) {
    TitleDebugMenu menu;
    // add stores a verb without putting it in any section. verb places the next one in a Debug
    // section made on first use.
    const std::size_t hidden = menu.add({.name = "hidden", .params = {}, .run = echo});
    EXPECT_TRUE(menu.sections.empty());
    menu.verb({.name = "shown", .params = {DebugParam::text("path").orAbsent()}, .run = echo});
    menu.section("Extra");
    menu.readout("Now", [](Core&) { return std::string("x"); });
    ASSERT_EQ(menu.sections.size(), 2u);
    EXPECT_EQ(menu.sections[0].title, "Debug");
    EXPECT_EQ(menu.sections[0].verbs, std::vector<std::size_t>{1});
    EXPECT_EQ(menu.sections[1].readouts, std::vector<std::size_t>{0});
    EXPECT_EQ(hidden, 0u);
    // An optional parameter is shown in brackets.
    EXPECT_EQ(TitleDebugMenu::usage(menu.verbs[1]), "shown [path]");
}

TEST(DebugMenuBuildingDeathTest, FiveParametersAreABrokenContract) {
    TitleDebugMenu menu;
    const DebugParam n = DebugParam::integer("n", 0, 1);
    // Four is the limit, matching the four slots that echo prints.
    EXPECT_DEATH(menu.verb({.name = "v", .params = {n, n, n, n, n}, .run = echo}),
                 "verb v declares 5 parameters; at most 4");
}

TEST(TitleIntSetting, ShowsTheSnappedValueOrItsLabel) {
    keplin::cvar::Var<long> var("title_int_setting_test", 7);
    psx::game::TitleIntSetting setting{.key = "zoom", .unit = "%", .var = &var, .min = 0, .max = 10, .step = 4};
    // Both 7 and 10 read as 8: the value lands on a step of 4 from min without passing max.
    EXPECT_EQ(setting.text(), "8%");
    var.set(10, keplin::cvar::Layer::settings);
    EXPECT_EQ(setting.text(), "8%");
    constexpr std::array<const char*, 3> labels{"off", "low", "high"};
    setting.labels = labels;
    // With labels, the text is a label: here the top value gives the last one, and a value below
    // min gives the first.
    EXPECT_EQ(setting.text(), "high");
    var.set(-3, keplin::cvar::Layer::settings);
    EXPECT_EQ(setting.text(), "off");
}

}  // namespace
