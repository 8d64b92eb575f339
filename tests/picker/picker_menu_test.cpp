// The picker's menu and the panel focus, over titles that are never booted.
#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "psx/debug/CommandArgs.h"
#include "psx/host/PanelSessions.h"
#include "psx/host/PickerContent.h"
#include "psx/host/PickerRuntime.h"
#include "psx/host/PickerSession.h"
#include "psx/host/TitleCatalog.h"
#include "support/log_capture.h"
#include "support/null_runtime.h"
#include "support/process_objects.h"

namespace {

using psx::host::AvailabilityState;
using psx::host::PickerContent;
using psx::host::PickerRuntime;
using psx::host::TitleAvailability;
using psx::host::TitleIdentity;

// Titles here have no serial, which is why the picker's listing shows two spaces between slug and
// state.
constexpr TitleIdentity titled(std::string_view name, std::string_view slug) {
    TitleIdentity identity;
    identity.displayName = name;
    identity.slug = slug;
    return identity;
}

// Nine titles, one more than the picker can lay out, for the abort test below.
constexpr std::array<TitleIdentity, 9> kTitles{
    titled("One", "one"),     titled("Two", "two"),     titled("Three", "three"),
    titled("Four", "four"),   titled("Five", "five"),   titled("Six", "six"),
    titled("Seven", "seven"), titled("Eight", "eight"), titled("Nine", "nine"),
};

// A catalog over the static table; every index maps to the same null runtime, since no title is
// booted.
class Catalog final : public psx::host::TitleCatalog {
public:
    std::string_view productName() const override { return "Titles"; }
    std::filesystem::path provisioningRoot() const override { return "scratch/bin"; }
    std::span<const TitleIdentity> titles() const override { return kTitles; }
    psx::game::GameRuntime& runtime(std::size_t) const override { return testsupport::nullRuntime(); }
};

// The first `count` titles, all available; title 1 disabled when asked.
std::vector<TitleAvailability> probed(std::size_t count, bool secondDisabled = false) {
    // Entry i points at title i; count must not exceed nine, and secondDisabled needs count of at
    // least 2.
    std::vector<TitleAvailability> entries(count);
    for (std::size_t i = 0; i < count; ++i) {
        entries[i].identity = &kTitles[i];
        entries[i].index = i;
        entries[i].state = AvailabilityState::available;
    }
    if (secondDisabled) {
        entries[1].state = AvailabilityState::notProvisioned;
        entries[1].reason = "missing";
    }
    return entries;
}

// Runs one command line through the picker's menu; its verbs read no machine.
std::string command(const PickerRuntime& runtime, std::string_view line) {
    // One core for the whole test program, built on first use; the menu's verbs take it but read
    // no machine from it.
    static const std::unique_ptr<Core> core = testsupport::makeCore();
    std::string reply;
    // run must report the line as handled; the line is streamed on failure to show which command
    // broke.
    EXPECT_TRUE(runtime.debugMenu().run(*core, psx::debug::CommandArgs(line), reply)) << line;
    return reply;
}

TEST(PickerRuntime, WithoutASelectorUpTheVerbsRefuse) {
    PickerRuntime runtime;
    // Before any PickerSession lends the runtime its content, the listing and pick refuse, and
    // select refuses because there are no panels.
    EXPECT_EQ(runtime.listing(), "refused: the selector is not up");
    EXPECT_EQ(runtime.pick("one"), "refused: the selector is not up");
    EXPECT_EQ(runtime.select("left"), "refused: there are no panels to select");
    // A panel slug asked for with no content is an empty string.
    EXPECT_EQ(runtime.panelSlug(0), "");
    ASSERT_EQ(runtime.menu.sections.size(), 1u);
    EXPECT_EQ(runtime.menu.sections[0].title, "Title Selection");
}

TEST(PickerRuntime, MenuVerbsLeaveRequestsForTheNextTurn) {
    const std::vector<TitleAvailability> entries = probed(3, true);
    const PickerContent content(entries, {});
    testsupport::ProcessObjects objects;
    PickerRuntime runtime;
    const Catalog catalog;
    {
        // The session lends the content to the runtime only for this scope.
        const psx::host::PickerSession picker(runtime, catalog, content, objects.services);
        // With panels at entries 0 and 2, the accepted names are the two directions and the slugs
        // of the two panels.
        EXPECT_EQ(command(runtime, "select x"), "refused: panel 'x' is not one of left|right|one|three");
        EXPECT_EQ(command(runtime, "select left"), "ok: step left");
        EXPECT_EQ(command(runtime, "select right"), "ok: step right");
        EXPECT_EQ(command(runtime, "select left"), "ok: step left");
        // Steps accumulate rather than act: left, right, left sums to -1, which the next turn
        // applies.
        EXPECT_EQ(runtime.pendingSteps, -1);
        // "three" is entry 2 but panel position 1, and the pending focus records the position.
        EXPECT_EQ(command(runtime, "select three"), "ok: panel 1 (three)");
        EXPECT_EQ(runtime.pendingFocus, 1);
        // Through the menu, pick accepts only panel slugs; calling pick directly reaches the
        // content's lookup, which quotes the disabled title's reason.
        EXPECT_EQ(command(runtime, "pick two"), "refused: title 'two' is not one of one|three");
        EXPECT_EQ(runtime.pick("two"), "refused: two cannot be started: missing");
        EXPECT_EQ(command(runtime, "pick three"), "ok: starting three");
        // A pick is left as a request for the next turn, not started here.
        EXPECT_EQ(runtime.pendingPick, "three");
        EXPECT_EQ(command(runtime, "picker"), "one  available\ntwo  disabled (missing)\nthree  available");
    }
    // Once the session is destroyed, the runtime holds no content and reports zero panels.
    EXPECT_EQ(runtime.panelCount(), 0) << "the runtime forgets the content it was lent";
}

TEST(PanelSessions, StepsWrapAroundThePanels) {
    const std::vector<TitleAvailability> entries = probed(4);
    const PickerContent content(entries, {});
    testsupport::ProcessObjects objects;
    const Catalog catalog;
    testsupport::LogCapture log;
    psx::host::PanelSessions panels(catalog, content, objects.services);
    EXPECT_TRUE(log.contains("[picker] 4 title panel(s) over the probed catalog"));
    // Stepping left from panel 0 wraps to the last panel, 3.
    panels.step(-1);
    EXPECT_EQ(panels.focusedPanel(), 3);
    EXPECT_TRUE(log.contains("[picker] focused panel 3: Four"));
    // From 3, five steps over four panels wrap to (3 + 5) mod 4 = 0.
    panels.step(5);
    EXPECT_EQ(panels.focusedPanel(), 0);
    panels.step(0);
    // Only the two moves were logged; a zero step does not log a focus.
    EXPECT_EQ(log.count("focused panel"), 2u);
    EXPECT_EQ(panels.focusedMachine(), nullptr) << "not booted";
    // The summary marks the focused panel with an asterisk, and "cold" panels have taken no steps.
    EXPECT_EQ(panels.summary(),
              "panels: [0]*one cold steps=0 insns=0 [1] two cold steps=0 insns=0 [2] three cold steps=0 insns=0 "
              "[3] four cold steps=0 insns=0");
}

TEST(PanelSessions, NoPanelWarnsAndAdvancesNothing) {
    const std::vector<TitleAvailability> entries;
    const PickerContent content(entries, {});
    testsupport::ProcessObjects objects;
    const Catalog catalog;
    testsupport::LogCapture log;
    psx::host::PanelSessions panels(catalog, content, objects.services);
    // With no entries, the sessions warn once, and every call below is a no-op with an empty
    // answer.
    EXPECT_TRUE(log.contains("[picker:warn] no provisioned title: the selector has no panels"));
    panels.step(1);
    EXPECT_EQ(panels.advance(), 0u);
    EXPECT_EQ(panels.confirm(), nullptr);
    EXPECT_EQ(panels.logo(0), nullptr);
}

TEST(PickerSessionDeathTest, MoreThanEightPanelsAbort) {
    const std::vector<TitleAvailability> entries = probed(9);
    const PickerContent content(entries, {});
    // Constructing the session itself aborts when more than eight titles are available.
    EXPECT_DEATH(
        {
            testsupport::ProcessObjects objects;
            PickerRuntime runtime;
            const Catalog catalog;
            const psx::host::PickerSession picker(runtime, catalog, content, objects.services);
        },
        "9 titles are available and the picker lays out at most 8 panels");
}

}  // namespace
