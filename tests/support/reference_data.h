#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

// The console-recorded reference data (GTE register cases, GPU captures, MDEC
// cases), one directory per device under the build's ORVANTA_REFERENCE_DIR.
// The tests read it where it lies and never copy it. A checkout without it
// skips the tests that compare with the console; CI refuses to run without it.
namespace testsupport {

// The directory of one device's cases: "gte", "gpu" or "mdec".
std::filesystem::path referenceDirectory(std::string_view device);

// Why the device's cases cannot be read, naming the directory looked for;
// empty when that directory exists.
std::string missingReference(std::string_view device);

}  // namespace testsupport

// Skips the running test, with one line naming the directory, when the
// device's reference data is absent. Data that is there but unreadable still
// fails the test.
#define ORVANTA_SKIP_WITHOUT_REFERENCE(device)                                                 \
    if (const std::string missing = ::testsupport::missingReference(device); !missing.empty()) \
    GTEST_SKIP() << missing
