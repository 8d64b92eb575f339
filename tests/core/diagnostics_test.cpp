/*
 * Checks how an override-differential selector is vetted. An end-to-end pair runs a child process
 * that builds a machine, with or without ORVANTA_OVERRIDE_DIFF set, and inspects its exit code and
 * stderr. A direct case calls overrideDifferentialConfigFrom, which returns either parsed
 * selectors or a refusal message. A refusal is reported once and the machine still runs to exit
 * code 0. With nothing selected, no override-diff line appears at all.
 */
#include <gtest/gtest.h>

#include <string>

#include "cpu/OverrideDifferential.h"
#include "machine.h"
#include "support/child_process.h"

namespace {

using testsupport::lines_with;
using testsupport::run_scenario;

// run_scenario starts this body by name in a child process. Returning 0 shows that building the
// machine survived the environment it was given.
KEPLIN_SCENARIO(build_machine) {
    auto game = coretest::makeGame();
    return 0;
}

TEST(MachineDiagnostics, AnUnusableOverrideDifferentialIsRefusedAndTheMachineRuns) {
    // "0xZZ" carries the hex prefix but no hex digits, so it is refused instead of being treated
    // as a name.
    const auto child = run_scenario("build_machine", {.env = {{"ORVANTA_OVERRIDE_DIFF", "0xZZ"}}});
    EXPECT_EQ(child.exit_code, 0);
    EXPECT_EQ(lines_with(child.err,
                         "[override-diff:error] REFUSED, not armed: selector '0xZZ' starts with 0x but is not a 32-bit "
                         "hex address")
                  .size(),
              1u)
        << child.err;
}

TEST(MachineDiagnostics, NoSelectedOverrideArmsNothingAndSaysNothing) {
    const auto child = run_scenario("build_machine");
    EXPECT_EQ(child.exit_code, 0);
    // lines_with keeps only the stderr lines containing the text, so an empty result means the
    // feature stayed silent.
    EXPECT_TRUE(lines_with(child.err, "override-diff").empty()) << child.err;
}

TEST(OverrideDifferentialConfig, RefusalsFollowTheInput) {
    using psx::cpu::overrideDifferentialConfigFrom;
    // Selectors are comma-separated with spaces allowed. A plain word stays a name with hasAddress
    // false, while a 0x form becomes an address.
    const auto plain = overrideDifferentialConfigFrom("CdRead, 0x80012340", 16, 64, 8192, "report.json");
    EXPECT_FALSE(plain.refusal);
    ASSERT_EQ(plain.selectors.size(), 2u);
    EXPECT_FALSE(plain.selectors[0].hasAddress);
    EXPECT_EQ(plain.selectors[1].address, 0x80012340u);

    // Each input is refused: a non-hex digit, nine hex digits (more than 32 bits), and a bare
    // prefix.
    for (const char* selector : {"0x8001x", "0x123456789", "0x"}) {
        const auto config = overrideDifferentialConfigFrom(selector, 16, 64, 8192, "report.json");
        ASSERT_TRUE(config.refusal) << selector;
        EXPECT_EQ(*config.refusal,
                  std::string("selector '") + selector + "' starts with 0x but is not a 32-bit hex address");
    }

    struct Case {
        std::int64_t first, every, dead;
        const char* path;
        const char* refusal;
    };
    // The arguments are first, every, dead-stack and the report path. Each refusal names the
    // offending values so the message can be matched exactly.
    const Case cases[] = {
        {-1, 64, 8192, "r.json",
         "sampling counts must be non-negative 32-bit values; got first=-1 every=64 dead-stack=8192"},
        {0, 0, 8192, "r.json",
         "first=0 and every=0 samples nothing, so every requested override would report zero samples"},
        {16, 64, 8192, "", "the report path is empty"},
    };
    for (const Case& c : cases) {
        const auto config = overrideDifferentialConfigFrom("x", c.first, c.every, c.dead, c.path);
        ASSERT_TRUE(config.refusal);
        EXPECT_EQ(*config.refusal, c.refusal);
    }
}

}  // namespace
