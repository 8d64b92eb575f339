#include "keplin/log.h"

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <iterator>
#include <mutex>
#include <unordered_set>
#include <vector>

#include "keplin/config.h"

namespace keplin {

namespace detail {
std::atomic<std::uint64_t> g_channel_generation{1};
std::atomic<bool> g_loaded{false};
std::atomic<bool> g_any_enabled{false};
}  // namespace detail

namespace {

// What lock-free readers see of the channel set. Superseded snapshots are
// never freed, so a reader holding an old pointer stays safe; one small
// record per change of the list is the whole cost.
struct ChannelSnapshot {
    bool all = false;
    std::vector<std::string> names;
};

std::atomic<const ChannelSnapshot*> g_snapshot{nullptr};

struct LogState {
    std::mutex mutex;
    Sink sink;
    std::FILE* file = nullptr;
    bool open_tried = false;
    std::string default_path;
    bool mirror_to_stderr = true;
    std::unordered_set<std::string> channels;
    bool all_channels = false;
    bool loaded = false;
    bool set_by_api = false;
};

// Created on first use and never destroyed, so logging works during static
// initialisation and during process exit.
LogState& state() {
    static LogState* const instance = new LogState;
    return *instance;
}

void append_timestamp(std::string& line) {
    using namespace std::chrono;
    const auto now = system_clock::now();
    const std::time_t seconds = system_clock::to_time_t(now);
    const auto micros = duration_cast<microseconds>(now.time_since_epoch()).count() % 1'000'000;
    const long millis = static_cast<long>((micros < 0 ? micros + 1'000'000 : micros) / 1000);
    std::tm utc{};
    gmtime_r(&seconds, &utc);
    fmt::format_to(std::back_inserter(line), "[{:04}-{:02}-{:02}T{:02}:{:02}:{:02}.{:03}Z] ", utc.tm_year + 1900,
                   utc.tm_mon + 1, utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec, millis);
}

std::string_view level_suffix(Level level) {
    switch (level) {
        case Level::error:
            return ":error";
        case Level::warn:
            return ":warn";
        default:
            return "";
    }
}

std::string build_line(Level level, std::string_view channel, std::string_view message) {
    const std::size_t newlines = message.find_first_not_of('\n');
    const std::size_t leading = newlines == std::string_view::npos ? message.size() : newlines;
    std::string line;
    line.reserve(message.size() + channel.size() + 36);
    line.append(leading, '\n');
    append_timestamp(line);
    line += '[';
    line += channel;
    line += level_suffix(level);
    line += "] ";
    line += message.substr(leading);
    return line;
}

void write_to(std::FILE* stream, std::string_view line) {
    std::fwrite(line.data(), 1, line.size(), stream);
    std::fputc('\n', stream);
    std::fflush(stream);
}

bool stderr_is_null_device() {
    struct stat err {};
    if (fstat(STDERR_FILENO, &err) != 0) {
        return true;
    }
    struct stat null {};
    return S_ISCHR(err.st_mode) && stat("/dev/null", &null) == 0 && err.st_rdev == null.st_rdev;
}

void open_log_file(LogState& s) {
    s.open_tried = true;
    std::string path = config::log_file_path();
    if (path.empty()) {
        path = s.default_path;
    }
    if (!path.empty()) {
        s.file = std::fopen(path.c_str(), "a");
    }
}

void write_line(LogState& s, Level level, std::string_view line) {
    if (s.sink) {
        s.sink(level, line);
        return;
    }
    if (!s.open_tried) {
        open_log_file(s);
    }
    if (s.file == nullptr) {
        write_to(stderr, line);
        return;
    }
    write_to(s.file, line);
    const bool file_is_default = config::log_file_path().empty();
    if (file_is_default && s.mirror_to_stderr && !stderr_is_null_device()) {
        write_to(stderr, line);
    }
}

void parse_channel_list(LogState& s, std::string_view list) {
    while (!list.empty()) {
        const std::size_t comma = list.find(',');
        std::string_view piece = list.substr(0, comma);
        list = comma == std::string_view::npos ? std::string_view{} : list.substr(comma + 1);
        const std::size_t first = piece.find_first_not_of(' ');
        if (first == std::string_view::npos) {
            continue;
        }
        piece = piece.substr(first, piece.find_last_not_of(' ') - first + 1);
        if (piece == "all") {
            s.all_channels = true;
        } else {
            s.channels.emplace(piece);
        }
    }
}

void publish(LogState& s) {
    detail::g_any_enabled.store(s.all_channels || !s.channels.empty(), std::memory_order_release);
    detail::g_loaded.store(s.loaded, std::memory_order_release);
    auto* snapshot = new ChannelSnapshot{s.all_channels, {s.channels.begin(), s.channels.end()}};
    g_snapshot.store(snapshot, std::memory_order_release);
    detail::g_channel_generation.fetch_add(1, std::memory_order_release);
}

void load_channels(LogState& s) {
    if (s.loaded) {
        return;
    }
    s.loaded = true;
    const std::string& list = config::channel_list();
    if (!list.empty()) {
        parse_channel_list(s, list);
    }
    publish(s);
}

bool snapshot_enables(std::string_view name) {
    const ChannelSnapshot* snapshot = g_snapshot.load(std::memory_order_acquire);
    if (snapshot == nullptr) {
        return false;
    }
    if (snapshot->all) {
        return true;
    }
    for (const std::string& stored : snapshot->names) {
        if (stored == name) {
            return true;
        }
    }
    return false;
}

}  // namespace

void log(Level level, std::string_view channel, std::string_view message) {
    const std::string line = build_line(level, channel, message);
    LogState& s = state();
    std::lock_guard lock(s.mutex);
    write_line(s, level, line);
}

void set_sink(Sink sink) {
    LogState& s = state();
    std::lock_guard lock(s.mutex);
    s.sink = std::move(sink);
}

void set_log_outputs(LogOutputs outputs) {
    LogState& s = state();
    std::lock_guard lock(s.mutex);
    s.default_path = std::move(outputs.path);
    s.mirror_to_stderr = outputs.mirror_to_stderr;
    if (config::log_file_path().empty()) {
        if (s.file != nullptr) {
            std::fclose(s.file);
            s.file = nullptr;
        }
        s.open_tried = false;
    }
}

void enable_channels(std::string_view list) {
    LogState& s = state();
    std::lock_guard lock(s.mutex);
    s.channels.clear();
    s.all_channels = false;
    s.loaded = true;
    s.set_by_api = true;
    parse_channel_list(s, list);
    publish(s);
}

void enable_channel(std::string_view name, bool on) {
    LogState& s = state();
    std::lock_guard lock(s.mutex);
    load_channels(s);
    s.set_by_api = true;
    if (on) {
        s.channels.emplace(name);
    } else {
        s.channels.erase(std::string(name));
    }
    publish(s);
}

bool channel_on(std::string_view name) { return detail::channel_enabled(name); }

bool Channel::resolve() const {
    LogState& s = state();
    std::lock_guard lock(s.mutex);
    load_channels(s);
    const bool on = snapshot_enables(name());
    const std::uint64_t generation = detail::g_channel_generation.load(std::memory_order_relaxed);
    cache_.store((generation << 1) | (on ? 1 : 0), std::memory_order_relaxed);
    return on;
}

namespace detail {

bool channel_enabled_slow(std::string_view name) {
    if (!g_loaded.load(std::memory_order_acquire)) {
        LogState& s = state();
        std::lock_guard lock(s.mutex);
        load_channels(s);
    }
    return snapshot_enables(name);
}

void rearm_channels_from_env() {
    LogState& s = state();
    std::lock_guard lock(s.mutex);
    if (s.set_by_api || !s.loaded) {
        return;
    }
    s.channels.clear();
    s.all_channels = false;
    s.loaded = false;
    publish(s);
}

}  // namespace detail

void Line::append(std::string_view text) {
    if (truncated_) {
        return;
    }
    if (text_.size() + text.size() <= kCapacity) {
        text_ += text;
        return;
    }
    text_ += text.substr(0, kCapacity - text_.size());
    text_ += "...";
    truncated_ = true;
}

void Line::flush(Level level, std::string_view channel) {
    if (!text_.empty()) {
        log(level, channel, text_);
    }
    reset();
}

void Line::flush_debug(std::string_view channel) {
    if (!text_.empty() && detail::channel_enabled(channel)) {
        log(Level::debug, channel, text_);
    }
    reset();
}

void Line::flush_debug(const Channel& channel) {
    if (!text_.empty() && channel.enabled()) {
        log(Level::debug, channel.name(), text_);
    }
    reset();
}

void Line::reset() {
    text_.clear();
    truncated_ = false;
}

}  // namespace keplin
