#pragma once

// The fixture title that stands in for the player's disc: its executable is
// the guest program fixture_title, its identity is written from that
// executable at build time. A test binary using it names
// `GUEST fixture_title`, depends on fixture_title_identity and adds
// ORVANTA_GUEST_DIR to its include directories; to make the fixture's disc it
// also names `TOOLS mkdisc`.

#include <array>
#include <filesystem>
#include <string>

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

#ifdef ORVANTA_TOOL_MKDISC
// Writes a CHD whose file system holds the fixture's executable under its
// boot file name; the tool's output on failure.
inline ToolRun makeFixtureDisc(const std::filesystem::path& work, const std::filesystem::path& image) {
    const std::filesystem::path source = work / "fixture-disc-source";
    writeBytes(source / std::string(kFixtureTitle.bootFile), guestExecutable("fixture_title"));
    return runMkdisc({"--data-frames", "301", source.string(), image.string()});
}
#endif

}  // namespace testsupport
