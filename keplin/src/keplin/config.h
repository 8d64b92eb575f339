#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// The one place that reads environment variables by name. Each variable is
// read at most once per cache lifetime; later lookups are a map search.
// Returned references point into the cache and stay valid until set_prefix
// (with a new prefix) or reset_cache empties it.
namespace keplin::config {

void set_prefix(std::string_view prefix);
std::string_view prefix();

// The variable that holds the debug channel list (ORVANTA_DEBUG); an empty
// name means the prefix followed by KEPLIN_DEBUG.
void set_channel_env(std::string_view name);
std::string channel_env();
const std::string& channel_list();

// The variable that names the log file (ORVANTA_LOG_FILE); an empty name
// means the prefix followed by KEPLIN_LOG_FILE.
void set_log_file_env(std::string_view name);
std::string log_file_env();
const std::string& log_file_path();

const std::string& text(std::string_view name);
// A set but empty variable is present.
bool present(std::string_view name);
// Base 0 (0x hexadecimal, leading 0 octal); the fallback when empty or
// without digits; saturates when out of range.
std::int64_t number(std::string_view name, std::int64_t fallback);
// False when unset or one of 0, no, off, false (any case); true otherwise,
// including the empty value.
bool flag(std::string_view name);

// Every NAME=value entry of the live environment that begins with the
// prefix, sorted in byte order.
std::vector<std::string> active();

void reset_cache();

}  // namespace keplin::config
