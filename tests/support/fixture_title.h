#pragma once

// The fixture title that stands in for the player's disc: its executable is
// the guest program fixture_title, its identity is written from that
// executable at build time. A test binary using it names
// `GUEST fixture_title`, depends on fixture_title_identity and adds
// ORVANTA_GUEST_DIR to its include directories; to make the fixture's disc it
// also names `TOOLS mkdisc`.

#include <algorithm>
#include <array>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "fixture_title_identity.h"
#include "support/files.h"
#include "support/guest_program.h"
#include "support/tool_run.h"

namespace testsupport {

// A second title beside the fixture, for catalogs of two; no executable of it exists.
inline constexpr psx::host::TitleIdentity kSecondTitle{
    .displayName = "Second",
    .serial = "TEST_000.02",
    .slug = "second",
    .executableSize = 4096,
    .sha256 = "0000000000000000000000000000000000000000000000000000000000000000",
    .discEnvVar = "ORVANTA_SECOND_DISC",
    .bootFile = "TEST_000.02",
};

inline constexpr std::array<psx::host::TitleIdentity, 2> kTestCatalog{kSecondTitle, kFixtureTitle};

// The fixture with no digest pinned, as the product's title has none: any
// release of its serial with its size and header fields is accepted.
inline constexpr psx::host::TitleIdentity kUnpinnedFixtureTitle = [] {
    psx::host::TitleIdentity identity = kFixtureTitle;
    identity.sha256 = {};
    return identity;
}();

// Another release of the fixture's executable: its one text reads "fixture
// TITLE", so the size and header are the fixture's, the digest is not, and
// the guest's RAM shows which of the two was loaded.
inline std::vector<std::uint8_t> otherFixtureRelease() {
    std::vector<std::uint8_t> executable = guestExecutable("fixture_title");
    const std::string_view text = "fixture title";
    const auto found = std::search(executable.begin(), executable.end(), text.begin(), text.end());
    std::copy_n("TITLE", 5, found + 8);
    return executable;
}

#ifdef ORVANTA_TOOL_MKDISC
// Writes a CHD whose file system holds the executable, the fixture's unless
// another is given, under the fixture's boot file name; the tool's output
// on failure.
inline ToolRun makeFixtureDisc(const std::filesystem::path& work, const std::filesystem::path& image,
                               const std::vector<std::uint8_t>& executable = guestExecutable("fixture_title")) {
    const std::filesystem::path source = work / "fixture-disc-source";
    writeBytes(source / std::string(kFixtureTitle.bootFile), executable);
    return runMkdisc({"--data-frames", "301", source.string(), image.string()});
}
#endif

}  // namespace testsupport
