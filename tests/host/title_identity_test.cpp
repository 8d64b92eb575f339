// The product's title identity and an identity whose digest nobody could pin.
#include <gtest/gtest.h>

#include <memory>

#include "game/runtime/Catalog.h"
#include "game/runtime/TitleData.h"
#include "keplin/log.h"
#include "psx/game/GameRuntime.h"
#include "psx/host/ExecutableSelection.h"
#include "support/fixture_title.h"
#include "support/log_capture.h"

namespace {

using psx::host::SelectionKind;

// With the digest field cleared, selection still succeeds and the note that the digest is not
// pinned is logged once across two calls; a changed entry field is still a mismatch, while a
// change that only alters the digest passes unpinned but fails against the pinned identity with a
// SHA-256 message.
TEST(TitleIdentity, AnUnpinnedDigestIsSaidOnceAndEveryOtherFieldIsStillChecked) {
    psx::host::TitleIdentity unpinned = testsupport::kFixtureTitle;
    unpinned.sha256 = "";
    std::vector<std::uint8_t> exe = testsupport::guestExecutable("fixture_title");

    testsupport::LogCapture log;
    // The channel is on only around the two calls and is turned off again with an empty list, so
    // the count covers just these calls.
    keplin::enable_channels("identity");
    EXPECT_TRUE(psx::host::selectExecutable("TEST_000.01", exe, {&unpinned, 1}));
    EXPECT_TRUE(psx::host::selectExecutable("TEST_000.01", exe, {&unpinned, 1}));
    keplin::enable_channels("");
    EXPECT_EQ(log.count("[identity] Fixture's executable digest is not pinned"), 1u);

    // XOR with 4 toggles one bit, and the second XOR below restores it before the next case.
    exe[0x10] ^= 4;  // the entry
    EXPECT_EQ(psx::host::selectExecutable("TEST_000.01", exe, {&unpinned, 1}).kind, SelectionKind::identityMismatch);

    exe[0x10] ^= 4;
    exe.back() ^= 1;  // only the digest differs
    EXPECT_TRUE(psx::host::selectExecutable("TEST_000.01", exe, {&unpinned, 1}));
    const psx::host::SelectionResult pinned =
        psx::host::selectExecutable("TEST_000.01", exe, {&testsupport::kFixtureTitle, 1});
    EXPECT_EQ(pinned.kind, SelectionKind::identityMismatch);
    EXPECT_NE(pinned.message.find("SHA-256 expected"), std::string::npos) << pinned.message;
}

// The product catalog holds exactly one title, the same object as vlm::kTitleIdentity, rooted at
// scratch/bin, and its first runtime reports the host identity with the expected memory card path.
TEST(TitleIdentity, TheProductCatalogHoldsTheTitleUnderScratchBin) {
    const std::unique_ptr<psx::host::TitleCatalog> catalog = vlm::createCatalog();
    ASSERT_EQ(catalog->titles().size(), 1u);
    EXPECT_EQ(&catalog->titles().front(), &vlm::kTitleIdentity);
    EXPECT_EQ(catalog->productName(), "Velmora");
    EXPECT_EQ(catalog->provisioningRoot(), "scratch/bin");
    EXPECT_EQ(catalog->runtime(0).hostIdentity(), &vlm::kHostIdentity);
    EXPECT_STREQ(vlm::kHostIdentity.cardPath, "saves/velmora.mcr");
}

}  // namespace
