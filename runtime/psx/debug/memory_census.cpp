/*
 * Arms the copy census and writes its table as text at exit. armMemoryCensus turns the shared
 * table on and registers dump_at_exit. dump_at_exit switches the table off and writes a summary
 * line, one line for each used slot, and the executable file mappings of the process, so the
 * recorded return addresses can be placed in their files.
 */
#include "psx/debug/memory_census.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "psx/config/diagnostic_config.h"
#include "psx/config/number_text.h"
#include "psx/debug/copy_census.h"

namespace psx::debug {
namespace {

using copy_census::g_table;
using copy_census::kSlots;

// Makes the dump run once, even if it is registered more than once.
std::atomic<bool> g_dumped{false};

unsigned long long load(const std::atomic<std::uint64_t>& counter) { return counter.load(std::memory_order_relaxed); }

std::string_view trimmed(std::string_view text) {
    const std::size_t first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos) {
        return {};
    }
    // Leading spaces and tabs are removed, along with trailing ones and the line's newline.
    return text.substr(first, text.find_last_not_of(" \t\n") - first + 1);
}

// "start-end perms offset dev inode   path": executable mappings of files,
// so that a reader can turn the recorded return addresses into offsets.
void write_executable_maps(std::FILE* out) {
    std::FILE* maps = std::fopen("/proc/self/maps", "r");
    if (maps == nullptr) {
        return;
    }
    char line[4096];
    while (std::fgets(line, sizeof line, maps) != nullptr) {
        std::string_view rest(line);
        std::string_view fields[5];
        for (std::string_view& field : fields) {
            // Skips the spaces between fields. When none follow, min clamps npos to the end and
            // the field comes out empty.
            rest = rest.substr(std::min(rest.size(), rest.find_first_not_of(' ')));
            const std::size_t end = std::min(rest.size(), rest.find(' '));
            field = rest.substr(0, end);
            rest.remove_prefix(end);
        }
        const std::string_view path = trimmed(rest);
        // Keeps only mappings whose permissions have 'x' as the third character and whose path is
        // absolute, which leaves out anonymous and bracketed mappings.
        if (fields[1].size() < 3 || fields[1][2] != 'x' || path.empty() || path.front() != '/') {
            continue;
        }
        const std::size_t dash = fields[0].find('-');
        const auto start = config::parseUnsigned64(fields[0].substr(0, dash), 16);
        const auto end =
            dash == std::string_view::npos ? std::nullopt : config::parseUnsigned64(fields[0].substr(dash + 1), 16);
        if (!start || !end) {
            continue;
        }
        std::fprintf(out, "# map %llx %llx %.*s\n", static_cast<unsigned long long>(*start),
                     static_cast<unsigned long long>(*end), static_cast<int>(path.size()), path.data());
    }
    std::fclose(maps);
}

void dump_at_exit() {
    if (g_dumped.exchange(true)) {
        return;
    }
    // The census is switched off first, so the copies this dump makes while formatting are not
    // counted.
    g_table.on = false;
    std::string path = config::memory_census_path();
    if (path.empty()) {
        path = "scratch/raw/memcensus.txt";
    }
    std::FILE* out = std::fopen(path.c_str(), "w");
    if (out == nullptr) {
        return;
    }

    int sites = 0;
    for (const copy_census::Slot& slot : g_table.slots) {
        // Each used slot is a distinct call site.
        sites += load(slot.site) != 0;
    }
    std::fprintf(out, "# memcensus calls=%llu bytes=%llu sites=%d/%d dropped_calls=%llu dropped_bytes=%llu\n",
                 load(g_table.calls), load(g_table.bytes), sites, static_cast<int>(kSlots), load(g_table.dropped_calls),
                 load(g_table.dropped_bytes));
    std::fputs(
        "# BLIND TO: compiler-inlined copies (no call to wrap), copies made INSIDE a shared object\n"
        "# (--wrap only rewrites references from this link), and anything outside the armed window.\n",
        out);
    for (const copy_census::Slot& slot : g_table.slots) {
        if (load(slot.site) == 0) {
            continue;
        }
        // One line per site: the return address in hex, then its calls and bytes.
        std::fprintf(out, "%016llx %llu %llu\n", load(slot.site), load(slot.calls), load(slot.bytes));
    }
    write_executable_maps(out);
    std::fclose(out);
}

}  // namespace

void armMemoryCensus() {
    if (!config::memory_census()) {
        return;
    }
    g_table.on = true;
    // The table is written only at normal exit, through this handler, and only when the census was
    // armed.
    std::atexit(dump_at_exit);
}

}  // namespace psx::debug
