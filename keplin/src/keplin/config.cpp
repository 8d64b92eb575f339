/*
 * Reads environment variables through one process-wide cache guarded by a mutex. Each full
 * variable name is looked up with getenv once, and its text and presence are remembered, including
 * when it is unset. Most names get the current prefix. The debug channel list and log file
 * variables instead use either a stored full name or the prefix plus a KEPLIN_ default. Changing
 * the prefix or the channel variable, or resetting the cache, calls
 * detail::rearm_channels_from_env after the lock is released.
 */
#include "keplin/config.h"

#include <algorithm>
#include <cstdlib>
#include <mutex>
#include <unordered_map>

#include "keplin/log.h"

// Declared here for active(), which walks the live environment directly rather than the cache.
extern char** environ;

namespace keplin::config {

namespace {

struct Entry {
    std::string text;
    bool present = false;
};

// channel_env and log_file_env start as complete names. Setting either to empty makes
// effective_name build the prefix-based default instead.
struct EnvState {
    std::mutex mutex;
    std::string prefix;
    std::string channel_env = "ORVANTA_DEBUG";
    std::string log_file_env = "ORVANTA_LOG_FILE";
    // Node-based, so references to entries survive later insertions.
    std::unordered_map<std::string, Entry> cache;
};

EnvState& state() {
    // Allocated on the heap and never deleted, so it stays usable during static destruction.
    static EnvState* const instance = new EnvState;
    return *instance;
}

// An unset variable is cached too, with empty text and present false, so later lookups skip getenv
// either way.
const Entry& lookup(EnvState& s, const std::string& full_name) {
    auto found = s.cache.find(full_name);
    if (found != s.cache.end()) {
        return found->second;
    }
    Entry entry;
    if (const char* value = std::getenv(full_name.c_str())) {
        entry.text = value;
        entry.present = true;
    }
    return s.cache.emplace(full_name, std::move(entry)).first->second;
}

const Entry& lookup_prefixed(EnvState& s, std::string_view name) { return lookup(s, s.prefix + std::string(name)); }

// For example, prefix "VLM_" with an empty stored name gives "VLM_KEPLIN_DEBUG"; a non-empty
// stored name is used as is, without the prefix.
std::string effective_name(const EnvState& s, const std::string& stored, std::string_view fallback) {
    return stored.empty() ? s.prefix + std::string(fallback) : stored;
}

std::string lower_ascii(std::string text) {
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return text;
}

}  // namespace

void set_prefix(std::string_view prefix) {
    EnvState& s = state();
    {
        std::lock_guard lock(s.mutex);
        if (s.prefix == prefix) {
            return;
        }
        s.prefix = prefix;
        // Cache keys hold the old prefix, so every entry is dropped. That also invalidates all
        // references previously handed out.
        s.cache.clear();
    }
    // Runs after the lock is dropped, so any config call made during the rearm can take the mutex
    // again.
    detail::rearm_channels_from_env();
}

// The view points into the stored prefix and is valid only until the next set_prefix with a
// different value.
std::string_view prefix() {
    EnvState& s = state();
    std::lock_guard lock(s.mutex);
    return s.prefix;
}

void set_channel_env(std::string_view name) {
    EnvState& s = state();
    {
        std::lock_guard lock(s.mutex);
        if (s.channel_env == name) {
            return;
        }
        s.channel_env = name;
    }
    detail::rearm_channels_from_env();
}

std::string channel_env() {
    EnvState& s = state();
    std::lock_guard lock(s.mutex);
    return effective_name(s, s.channel_env, "KEPLIN_DEBUG");
}

const std::string& channel_list() {
    EnvState& s = state();
    std::lock_guard lock(s.mutex);
    return lookup(s, effective_name(s, s.channel_env, "KEPLIN_DEBUG")).text;
}

// Neither clears the cache nor rearms: a new name is simply a new cache key on the next
// log_file_path.
void set_log_file_env(std::string_view name) {
    EnvState& s = state();
    std::lock_guard lock(s.mutex);
    s.log_file_env = name;
}

std::string log_file_env() {
    EnvState& s = state();
    std::lock_guard lock(s.mutex);
    return effective_name(s, s.log_file_env, "KEPLIN_LOG_FILE");
}

const std::string& log_file_path() {
    EnvState& s = state();
    std::lock_guard lock(s.mutex);
    return lookup(s, effective_name(s, s.log_file_env, "KEPLIN_LOG_FILE")).text;
}

const std::string& text(std::string_view name) {
    EnvState& s = state();
    std::lock_guard lock(s.mutex);
    return lookup_prefixed(s, name).text;
}

bool present(std::string_view name) {
    EnvState& s = state();
    std::lock_guard lock(s.mutex);
    return lookup_prefixed(s, name).present;
}

std::int64_t number(std::string_view name, std::int64_t fallback) {
    EnvState& s = state();
    std::lock_guard lock(s.mutex);
    const std::string& value = lookup_prefixed(s, name).text;
    if (value.empty()) {
        return fallback;
    }
    char* end = nullptr;
    const long long parsed = std::strtoll(value.c_str(), &end, 0);
    // Only the no-digits case falls back, so "12abc" gives 12 and leading whitespace is accepted.
    return end == value.c_str() ? fallback : static_cast<std::int64_t>(parsed);
}

bool flag(std::string_view name) {
    EnvState& s = state();
    std::lock_guard lock(s.mutex);
    const Entry& entry = lookup_prefixed(s, name);
    if (!entry.present) {
        return false;
    }
    const std::string lowered = lower_ascii(entry.text);
    // The comparison is case-insensitive after lowering, so "OFF" is false and "On" or any other
    // text is true.
    return lowered != "0" && lowered != "no" && lowered != "off" && lowered != "false";
}

std::vector<std::string> active() {
    EnvState& s = state();
    std::lock_guard lock(s.mutex);
    std::vector<std::string> entries;
    for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
        std::string_view text(*entry);
        // With an empty prefix every entry matches. The entries come from the current environment,
        // not from the cache.
        if (text.substr(0, s.prefix.size()) == s.prefix) {
            entries.emplace_back(text);
        }
    }
    std::sort(entries.begin(), entries.end());
    return entries;
}

// Drops every cached value, so variables changed since their first read are fetched again.
void reset_cache() {
    EnvState& s = state();
    {
        std::lock_guard lock(s.mutex);
        s.cache.clear();
    }
    detail::rearm_channels_from_env();
}

}  // namespace keplin::config
