/*
 * Checks how PickerContent turns probed title availabilities and an optional list of wanted slugs
 * into the picker's panels, a text listing and lookups by slug. Each test builds the same three
 * entries pointing into a static title table, with the middle one not provisioned. `panels` holds
 * entry indices, and panelTitle, panelOf, title and findAvailable translate between panel
 * positions, entry indices and slugs.
 */
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "psx/host/PickerContent.h"

namespace {

using psx::host::AvailabilityState;
using psx::host::PickerContent;
using psx::host::TitleAvailability;
using psx::host::TitleIdentity;

// Builds a title at compile time so the table below can be constexpr; any field not set keeps its
// default.
constexpr TitleIdentity titled(std::string_view name, std::string_view serial, std::string_view slug) {
    TitleIdentity identity;
    identity.displayName = name;
    identity.serial = serial;
    identity.slug = slug;
    return identity;
}

// Static storage, because each probed entry keeps only a pointer to its identity, and that pointer
// must outlive the vectors built from it.
constexpr std::array<TitleIdentity, 3> kTitles{
    titled("Alpha", "TEST_001.00", "alpha"),
    titled("Beta", "TEST_002.00", "beta"),
    titled("Gamma", "TEST_003.00", "gamma"),
};

// Three probed titles, the second one without its executable.
std::vector<TitleAvailability> probed() {
    // Entry i points at title i and carries index i, so in these tests an entry index and a
    // catalog index are the same number.
    std::vector<TitleAvailability> entries(kTitles.size());
    for (std::size_t i = 0; i < kTitles.size(); ++i) {
        entries[i].identity = &kTitles[i];
        entries[i].index = i;
        entries[i].state = AvailabilityState::available;
    }
    // Only entry 1 is disabled, so with no wanted names the panels are entries 0 and 2.
    entries[1].state = AvailabilityState::notProvisioned;
    entries[1].reason = "no executable";
    return entries;
}

TEST(PickerContent, PanelsAreTheAvailableTitlesOrTheWantedOnes) {
    const std::vector<TitleAvailability> entries = probed();
    // An empty wanted list keeps every available entry: 0 and 2, skipping the not-provisioned 1.
    EXPECT_EQ(PickerContent(entries, {}).panels, (std::vector<int>{0, 2}));

    const std::array<std::string_view, 1> third{"gamma"};
    const PickerContent wanted(entries, third);
    // With a wanted list, only the listed slug's entry (index 2) becomes a panel, and it is panel
    // position 0.
    EXPECT_EQ(wanted.panels, std::vector<int>{2});
    EXPECT_EQ(wanted.panelTitle(0).identity->slug, "gamma");
    // panelOf answers with the panel position rather than the entry index, and with -1 for a slug
    // that has no panel.
    EXPECT_EQ(wanted.panelOf("gamma"), 0);
    EXPECT_EQ(wanted.panelOf("alpha"), -1);

    // A wanted name matches exactly, and a disabled title stays out.
    const std::array<std::string_view, 2> near{"Gamma", "beta"};
    // "Gamma" differs from slug "gamma" only in case, and "beta" is disabled, so neither gives a
    // panel.
    EXPECT_TRUE(PickerContent(entries, near).panels.empty());
}

TEST(PickerContent, ListingShowsEveryTitleWithTheReasonOfTheDisabled) {
    const std::vector<TitleAvailability> entries = probed();
    const std::array<std::string_view, 1> nothing{"delta"};
    const PickerContent content(entries, nothing);
    EXPECT_TRUE(content.panels.empty());
    // The listing ignores the wanted list and the panels: it has one newline-terminated line per
    // entry, giving slug, serial and state, with the reason in brackets for a disabled entry.
    EXPECT_EQ(content.listing(),
              "alpha TEST_001.00 available\n"
              "beta TEST_002.00 disabled (no executable)\n"
              "gamma TEST_003.00 available\n");
}

TEST(PickerContent, FindAvailableNamesWhyATitleCannotStart) {
    const std::vector<TitleAvailability> entries = probed();
    const PickerContent content(entries, {});
    std::string error;
    // The returned pointer points into the entries; index 2 shows it is gamma's entry.
    const TitleAvailability* found = content.findAvailable("gamma", error);
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->index, 2u);

    EXPECT_EQ(content.findAvailable("beta", error), nullptr);
    // For a disabled title the error names it and quotes its reason; for an unknown slug it quotes
    // the slug instead.
    EXPECT_EQ(error, "beta cannot be started: no executable");
    EXPECT_EQ(content.findAvailable("delta", error), nullptr);
    EXPECT_EQ(error, "unknown title 'delta'");
}

TEST(PickerContentDeathTest, IndicesOutsideThePanelsOrTheCatalogAbort) {
    const std::vector<TitleAvailability> entries = probed();
    const PickerContent content(entries, {});
    // There are two panels (positions 0 and 1), so position 2 aborts with this message, and entry
    // index -1 aborts too.
    EXPECT_DEATH(content.panelTitle(2), "picker panel index outside the panels that exist");
    EXPECT_DEATH(content.title(-1), "picker entry index outside the probed catalog");
}

}  // namespace
