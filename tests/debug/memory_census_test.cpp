/*
 * Tests the memcpy census. A child process runs census_armed, which arms the census and copies 100
 * and then 28 bytes through one non-inlined call site; the parent reads the dump file named in the
 * environment and checks the header totals, that site's line and an executable map covering the
 * function. The table tests call count directly with synthetic sites whose home slot is known,
 * checking that a repeated site merges and that crowded sites are dropped but still totalled.
 */
#include "psx/debug/memory_census.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "psx/debug/copy_census.h"
#include "support/child_process.h"
#include "support/files.h"

namespace {

namespace census = psx::debug::copy_census;
namespace fs = std::filesystem;

// One call site: the length is only known at run time (no inter-procedural
// propagation), so the compiler must call memcpy rather than inline it, and
// the barrier after the call keeps it from becoming a tail jump that would
// report the caller's site instead.
[[gnu::noipa]] void copy_at_one_site(char* destination, const char* source, std::size_t size) {
    std::memcpy(destination, source, size);
    asm volatile("" ::: "memory");
}

KEPLIN_SCENARIO(census_armed) {
    psx::debug::armMemoryCensus();
    static char source[256], destination[256];
    copy_at_one_site(destination, source, 100);
    copy_at_one_site(destination, source, 28);
    // The parent parses this hex address to find the site line and the map line that covers the
    // function.
    std::printf("%llx\n", static_cast<unsigned long long>(reinterpret_cast<std::uintptr_t>(&copy_at_one_site)));
    return 0;
}

std::vector<std::string> lines_of(const fs::path& path) {
    std::ifstream file(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(file, line);) {
        lines.push_back(line);
    }
    return lines;
}

class MemoryCensus : public testing::Test {
protected:
    testsupport::ScratchDirectory dir_{"census"};
};

TEST_F(MemoryCensus, WritesNothingUnlessConfigured) {
    const auto out = dir_ / "census.txt";
    // Only the output path is set, without the enable variable, so the armed child must not create
    // the file.
    const auto child = testsupport::run_scenario("census_armed", {.env = {{"ORVANTA_MEMCENSUS_OUT", out.string()}}});
    ASSERT_EQ(child.exit_code, 0) << child.err;
    EXPECT_FALSE(fs::exists(out));
}

TEST_F(MemoryCensus, DumpsSitesTotalsAndExecutableMaps) {
    const auto out = dir_ / "census.txt";
    const auto child = testsupport::run_scenario(
        "census_armed", {.env = {{"ORVANTA_MEMCENSUS", "1"}, {"ORVANTA_MEMCENSUS_OUT", out.string()}}});
    ASSERT_EQ(child.exit_code, 0) << child.err;
    const std::uint64_t function = std::stoull(child.out, nullptr, 16);

    const std::vector<std::string> lines = lines_of(out);
    ASSERT_GE(lines.size(), 3u);
    unsigned long long calls, bytes, dropped_calls, dropped_bytes;
    int sites, slots;
    ASSERT_EQ(std::sscanf(lines[0].c_str(),
                          "# memcensus calls=%llu bytes=%llu sites=%d/%d dropped_calls=%llu dropped_bytes=%llu", &calls,
                          &bytes, &sites, &slots, &dropped_calls, &dropped_bytes),
              6)
        << lines[0];
    // 4096 slots, matching the 12 slot bits site_in_slot puts above bit 52.
    EXPECT_EQ(slots, 4096);
    EXPECT_GE(calls, 2u);
    EXPECT_EQ(lines[1].rfind("# BLIND TO: compiler-inlined copies", 0), 0u);
    EXPECT_EQ(lines[2].rfind("# (--wrap only rewrites references", 0), 0u);

    int slot_lines = 0;
    bool found_site = false, found_map = false;
    // After three header lines, each line is either a map line, at least one of which must cover
    // the function, or one occupied slot: site in hex, calls, bytes.
    for (std::size_t i = 3; i < lines.size(); ++i) {
        if (lines[i].rfind("# map ", 0) == 0) {
            unsigned long long start, end;
            char path[4096];
            ASSERT_EQ(std::sscanf(lines[i].c_str(), "# map %llx %llx %4095s", &start, &end, path), 3) << lines[i];
            found_map = found_map || (start <= function && function < end);
            continue;
        }
        ++slot_lines;
        unsigned long long site, site_calls, site_bytes;
        ASSERT_EQ(std::sscanf(lines[i].c_str(), "%16llx %llu %llu", &site, &site_calls, &site_bytes), 3) << lines[i];
        // The site is expected within 256 bytes after the function's start; both copies share it,
        // giving 2 calls and 100 + 28 = 128 bytes.
        if (site > function && site < function + 256) {
            found_site = true;
            EXPECT_EQ(site_calls, 2u);
            EXPECT_EQ(site_bytes, 128u);
        }
    }
    EXPECT_EQ(slot_lines, sites);
    EXPECT_TRUE(found_site);
    EXPECT_TRUE(found_map);
}

// Sites are synthetic here: the table counts whatever it is given, armed or
// not, and this process never arms it.
std::uint64_t site_in_slot(std::size_t slot, std::uint64_t n) {
    constexpr std::uint64_t kMultiplier = 0x9E3779B97F4A7C15ull;
    std::uint64_t inverse = kMultiplier;  // Newton's iteration for the inverse modulo 2^64
    for (int i = 0; i < 5; ++i) {
        // Each step doubles the correct low bits; an odd number is its own inverse modulo 8, so 3
        // bits grow to 6, 12, 24, 48 and 96, past 64 after five steps.
        inverse *= 2 - kMultiplier * inverse;
    }
    // Multiplying by the inverse means site * kMultiplier gives back (slot << 52) | (n + 1): the
    // slot fills the top 12 bits, and n + 1 keeps the low part nonzero, so each n gives a
    // distinct, nonzero site.
    return ((static_cast<std::uint64_t>(slot) << 52) | (n + 1)) * inverse;
}

TEST(CopyCensusTable, SameSiteSharesASlot) {
    const std::uint64_t site = site_in_slot(100, 0);
    ASSERT_EQ(census::home_slot(site), 100u);
    census::count(site, 10);
    census::count(site, 22);
    const census::Slot& slot = census::g_table.slots[100];
    EXPECT_EQ(slot.site.load(), site);
    EXPECT_EQ(slot.calls.load(), 2u);
    // 10 + 22 bytes over 2 calls land in one slot under one site.
    EXPECT_EQ(slot.bytes.load(), 32u);
}

TEST(CopyCensusTable, CrowdedSitesAreDroppedButStillTotalled) {
    const std::uint64_t calls = census::g_table.calls, bytes = census::g_table.bytes;
    // 40 distinct sites share home slot 2000; 32 find places in slots 2000 to 2031, and the other
    // 8 calls of 3 bytes, 24 bytes, are dropped.
    for (std::uint64_t n = 0; n < 40; ++n) {
        const std::uint64_t site = site_in_slot(2000, n);
        ASSERT_EQ(census::home_slot(site), 2000u);
        census::count(site, 3);
    }
    // Totals are compared as differences because the table is global to the process; the dropped
    // counts are checked absolutely, so no earlier test in this process may drop a site.
    EXPECT_EQ(census::g_table.calls - calls, 40u);
    EXPECT_EQ(census::g_table.bytes - bytes, 120u);
    EXPECT_EQ(census::g_table.dropped_calls.load(), 8u);
    EXPECT_EQ(census::g_table.dropped_bytes.load(), 24u);
    EXPECT_EQ(census::g_table.slots[2000 + 31].calls.load(), 1u);
}

}  // namespace
