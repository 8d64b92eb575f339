/*
 * Tests keplin::config's environment lookups, each in a child process whose environment the test
 * sets, by comparing what the child prints. The scenarios print text, number, flag and present
 * results, then the cache kept until reset_cache, the name prefix set by set_prefix, and the
 * sorted listing from active().
 */
#include "keplin/config.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "support/child_process.h"

namespace {

using testsupport::ChildOptions;
using testsupport::run_scenario;

// Every number lookup falls back to -7, so the output shows which values failed to parse.
KEPLIN_SCENARIO(env_lookups) {
    namespace config = keplin::config;
    std::printf("log_file present=%d text='%s' path='%s'\n", config::present("ORVANTA_LOG_FILE") ? 1 : 0,
                config::text("ORVANTA_LOG_FILE").c_str(), config::log_file_path().c_str());
    for (const char* name : {"T_HEX", "T_OCT", "T_TRAIL", "T_WORD", "T_UNSET", "T_SPACE", "T_HUGE", "T_TINY"}) {
        std::printf("number %s=%lld\n", name, static_cast<long long>(config::number(name, -7)));
    }
    for (const char* name :
         {"T_OFF", "T_NO", "T_FALSE", "T_ZERO", "T_EMPTY", "T_TWO", "T_YES", "T_DISABLED", "T_UNSET"}) {
        std::printf("flag %s=%d\n", name, config::flag(name) ? 1 : 0);
    }
    return 0;
}

// Expected: number picks its base from the prefix (0x1F is 31, 010 is octal 8), reads leading
// digits (12abc is 12), skips leading spaces, and saturates out-of-range input at the long long
// limits. flag is false only for OFF, No, FALSE, 0 or unset, and true for anything else, even an
// empty value or "disabled". An empty variable still counts as present.
TEST(EnvironmentLookups, TextNumberAndFlagFollowTheirRules) {
    ChildOptions options;
    options.env = {{"ORVANTA_LOG_FILE", ""},
                   {"T_HEX", "0x1F"},
                   {"T_OCT", "010"},
                   {"T_TRAIL", "12abc"},
                   {"T_WORD", "abc"},
                   {"T_SPACE", "  -5"},
                   {"T_HUGE", "99999999999999999999"},
                   {"T_TINY", "-99999999999999999999"},
                   {"T_OFF", "OFF"},
                   {"T_NO", "No"},
                   {"T_FALSE", "FALSE"},
                   {"T_ZERO", "0"},
                   {"T_EMPTY", ""},
                   {"T_TWO", "2"},
                   {"T_YES", "yes"},
                   {"T_DISABLED", "disabled"}};
    const auto child = run_scenario("env_lookups", options);
    ASSERT_EQ(child.exit_code, 0) << child.err;
    EXPECT_EQ(child.out,
              "log_file present=1 text='' path=''\n"
              "number T_HEX=31\n"
              "number T_OCT=8\n"
              "number T_TRAIL=12\n"
              "number T_WORD=-7\n"
              "number T_UNSET=-7\n"
              "number T_SPACE=-5\n"
              "number T_HUGE=9223372036854775807\n"
              "number T_TINY=-9223372036854775808\n"
              "flag T_OFF=0\n"
              "flag T_NO=0\n"
              "flag T_FALSE=0\n"
              "flag T_ZERO=0\n"
              "flag T_EMPTY=1\n"
              "flag T_TWO=1\n"
              "flag T_YES=1\n"
              "flag T_DISABLED=1\n"
              "flag T_UNSET=0\n");
}

// Reads T_VALUE once, changes it with setenv, reads it again from the cache, then rereads it after
// reset_cache; after set_prefix("T_") the bare name VALUE looks up T_VALUE.
KEPLIN_SCENARIO(env_cache_and_prefix) {
    namespace config = keplin::config;
    const std::string first = config::text("T_VALUE");
    setenv("T_VALUE", "changed", 1);
    const std::string cached = config::text("T_VALUE");
    config::reset_cache();
    const std::string reread = config::text("T_VALUE");
    config::set_prefix("T_");
    const std::string prefixed = config::text("VALUE");
    const bool prefixed_present = config::present("UNSET");
    std::printf("%s %s %s %s %d\n", first.c_str(), cached.c_str(), reread.c_str(), prefixed.c_str(),
                prefixed_present ? 1 : 0);
    for (const std::string& entry : config::active()) {
        std::printf("%s\n", entry.c_str());
    }
    return 0;
}

// Expected: the cached read still says "original", and active() lists only T_-prefixed entries as
// NAME=value, sorted by byte order, so T_a follows T_VALUE.
TEST(EnvironmentLookups, ValuesAreCachedUntilResetAndPrefixFiltersActive) {
    ChildOptions options;
    options.env = {{"T_VALUE", "original"}, {"T_B", "2"}, {"T_A", "1"}, {"T_a", "3"}};
    const auto child = run_scenario("env_cache_and_prefix", options);
    ASSERT_EQ(child.exit_code, 0) << child.err;
    EXPECT_EQ(child.out, "original original changed changed 0\nT_A=1\nT_B=2\nT_VALUE=changed\nT_a=3\n");
}

// With no prefix set, active() is checked for being sorted, holding "T_Z=last" and having more
// than two entries.
KEPLIN_SCENARIO(env_active_unprefixed) {
    const auto entries = keplin::config::active();
    bool sorted = std::is_sorted(entries.begin(), entries.end());
    bool has_path = std::find(entries.begin(), entries.end(), "T_Z=last") != entries.end();
    std::printf("%d %d %d\n", sorted ? 1 : 0, has_path ? 1 : 0, entries.size() > 2 ? 1 : 0);
    return 0;
}

TEST(EnvironmentLookups, ActiveWithoutPrefixListsTheWholeEnvironmentSorted) {
    const auto child = run_scenario("env_active_unprefixed", ChildOptions{.env = {{"T_Z", "last"}}});
    ASSERT_EQ(child.exit_code, 0) << child.err;
    EXPECT_EQ(child.out, "1 1 1\n");
}

}  // namespace
