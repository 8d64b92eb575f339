#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

namespace {

std::optional<std::string> variable(const char* name) {
    const char* value = std::getenv(name);
    return value ? std::optional<std::string>(value) : std::nullopt;
}

// Every entry of the ENV list, not only the first, is set; the directory of
// the built assets comes before them.
TEST(TestEnvironment, EveryEntryOfTheListArrives) {
    EXPECT_EQ(variable("ORVANTA_ASSET_DIR"), std::optional<std::string>(ORVANTA_BINARY_DIR));
    EXPECT_EQ(variable("ORVANTA_HARNESS_FIRST"), std::optional<std::string>("one"));
    EXPECT_EQ(variable("ORVANTA_HARNESS_SECOND"), std::optional<std::string>("two words"));
    EXPECT_EQ(variable("ORVANTA_HARNESS_LAST"), std::optional<std::string>(""));
}

}  // namespace
