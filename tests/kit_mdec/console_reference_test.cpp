#include <gtest/gtest.h>

#include <fmt/format.h>

#include <optional>

#include "ConsoleCase.h"
#include "kit/mdec/mdec.h"
#include "support/reference_data.h"

// Every console case through the kit decoder, fed as the console's test
// program fed it. The console's exact IDCT and colour rounding are not
// public, so the bar is the cases' own: exactly the console's number of words
// with nothing left over, every pixel within one step, and a least share of
// pixels exact (rounding slips that stay within one step show there).
namespace mdectest {
namespace {

struct Level {
    const char* name;
    const char* expectedFile;
    std::optional<Reader> reader;  // none: as the case reads
    double exactShare;
};

constexpr unsigned kMostDifference = 1;

const Level kLevels[] = {
    {"4bit", "expected.txt", std::nullopt, 60.0 / 64},
    {"step15", "expected.txt", std::nullopt, 0.88},
    {"frame15", "expected.txt", std::nullopt, 0.72},
    {"frame15", "expected_port.txt", Reader::port, 0.72},
};

TEST(ConsoleReference, EveryCaseReachesTheConsolesLevels) {
    ORVANTA_SKIP_WITHOUT_REFERENCE("mdec");
    for (const Level& level : kLevels) {
        const std::string label =
            fmt::format("{} ({})", level.name, level.reader == Reader::port ? "port" : "as recorded");
        const LoadedCase loaded = loadCase(caseDirectory(level.name), level.expectedFile);
        ASSERT_TRUE(loaded.loaded) << loaded.error;
        const ConsoleCase& recorded = *loaded.loaded;

        MDEC_State* state = MDEC_NewState();
        MDEC_BindState(state);
        MDEC_Power();
        const FeedResult fed = feedCase(recorded, level.reader);
        MDEC_FreeState(state);

        EXPECT_EQ(fed.stall, "") << label;
        EXPECT_EQ(fed.words.size(), recorded.expected.size()) << label;
        EXPECT_EQ(fed.extraWords, 0u) << label << ": words left in the output FIFO";
        const Score result = score(recorded, fed.words);
        EXPECT_LE(result.worstDifference, kMostDifference) << label;
        EXPECT_GE(result.exactShare(), level.exactShare) << label;
        std::printf("%s: %u of %u pixels exact (%.1f%%), largest difference %u\n", label.c_str(), result.exactPixels,
                    result.pixels, 100 * result.exactShare(), result.worstDifference);
    }
}

}  // namespace
}  // namespace mdectest
