#include "keplin/log.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>
#include <mutex>
#include <unordered_set>
#include <vector>

#include "keplin/channel_snapshots.h"
#include "keplin/config.h"

namespace keplin {

namespace detail {
std::atomic<std::uint64_t> g_channel_generation{1};
std::atomic<bool> g_loaded{false};
std::atomic<bool> g_any_enabled{false};
}  // namespace detail

namespace {

// What lock-free readers see of the channel set. A superseded snapshot is
// kept until no reader can still hold it: readers without the log mutex count
// themselves in g_snapshot_readers around their look, and a publish frees
// what it retired once it sees none. Any local program can change the list
// through the debug endpoint, so keeping every superseded record would grow
// without bound.
struct ChannelSnapshot {
    bool all = false;
    std::vector<std::string> names;
};

std::atomic<const ChannelSnapshot*> g_snapshot{nullptr};
std::atomic<std::uint32_t> g_snapshot_readers{0};
std::atomic<void (*)()> g_name_test_pause{nullptr};

struct LogState {
    std::mutex mutex;
    Sink sink;
    std::FILE* file = nullptr;
    bool open_tried = false;
    // Whether the open file is the program's default rather than the one the
    // log file variable names: only the default is mirrored to standard error.
    bool file_is_default = false;
    std::string default_path;
    bool mirror_to_stderr = true;
    std::unordered_set<std::string> channels;
    bool all_channels = false;
    bool loaded = false;
    bool set_by_api = false;
    // Superseded snapshots that a reader may still hold.
    std::vector<std::unique_ptr<const ChannelSnapshot>> retired;
};

// Created on first use and never destroyed, so logging works during static
// initialisation and during process exit.
LogState& state() {
    static LogState* const instance = new LogState;
    return *instance;
}

// A thread's formatting storage, kept across lines so that a warm log line
// allocates nothing: the message being formatted and the line built from it.
struct ThreadBuffers {
    fmt::memory_buffer message;
    fmt::memory_buffer line;
    bool message_taken = false;
    ~ThreadBuffers();
};

// Set once the thread's buffers are gone: a line logged later in the thread's
// exit (from another thread-local's destructor, or from a static destructor on
// the main thread) is built in storage of its own. Trivially destructible, so
// it can still be read then.
thread_local bool t_buffers_gone = false;

ThreadBuffers::~ThreadBuffers() { t_buffers_gone = true; }

ThreadBuffers* thread_buffers() {
    if (t_buffers_gone) {
        return nullptr;
    }
    thread_local ThreadBuffers buffers;
    return &buffers;
}

void append_timestamp(fmt::memory_buffer& line) {
    using namespace std::chrono;
    const auto now = system_clock::now();
    const std::time_t seconds = system_clock::to_time_t(now);
    const auto micros = duration_cast<microseconds>(now.time_since_epoch()).count() % 1'000'000;
    const long millis = static_cast<long>((micros < 0 ? micros + 1'000'000 : micros) / 1000);
    std::tm utc{};
    gmtime_r(&seconds, &utc);
    fmt::format_to(fmt::appender(line), "[{:04}-{:02}-{:02}T{:02}:{:02}:{:02}.{:03}Z] ", utc.tm_year + 1900,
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

void append(fmt::memory_buffer& line, std::string_view text) { line.append(text.data(), text.data() + text.size()); }

// The line ends in its newline, so that a stream takes it in one write; a sink
// is given it without.
void build_line(fmt::memory_buffer& line, Level level, std::string_view channel, std::string_view message) {
    const std::size_t newlines = message.find_first_not_of('\n');
    const std::size_t leading = newlines == std::string_view::npos ? message.size() : newlines;
    line.clear();
    append(line, message.substr(0, leading));
    append_timestamp(line);
    line.push_back('[');
    append(line, channel);
    append(line, level_suffix(level));
    append(line, "] ");
    append(line, message.substr(leading));
    line.push_back('\n');
}

void write_to(std::FILE* stream, std::string_view line) {
    std::fwrite(line.data(), 1, line.size(), stream);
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
    s.file_is_default = path.empty();
    if (s.file_is_default) {
        path = s.default_path;
    }
    if (path.empty()) {
        return;
    }
    s.file = std::fopen(path.c_str(), "a");
    if (s.file == nullptr && !s.file_is_default) {
        // Said once, where the player looks when the file stays empty.
        const std::string cause = std::strerror(errno);
        fmt::memory_buffer line;
        build_line(line, Level::error, "log",
                   fmt::format("{}={} cannot be opened: {}; the log goes to standard error", config::log_file_env(),
                               path, cause));
        write_to(stderr, {line.data(), line.size()});
    }
}

// The line ends in its newline.
void write_line(LogState& s, Level level, std::string_view line) {
    if (s.sink) {
        s.sink(level, line.substr(0, line.size() - 1));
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
    if (s.file_is_default && s.mirror_to_stderr && !stderr_is_null_device()) {
        write_to(stderr, line);
    }
}

void build_and_write(fmt::memory_buffer& line, Level level, std::string_view channel, std::string_view message) {
    build_line(line, level, channel, message);
    LogState& s = state();
    std::lock_guard lock(s.mutex);
    write_line(s, level, {line.data(), line.size()});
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
    if (const ChannelSnapshot* superseded = g_snapshot.exchange(snapshot, std::memory_order_seq_cst)) {
        s.retired.emplace_back(superseded);
    }
    // A reader counted from here on loads the new snapshot, so none of the
    // retired ones is held once the count is seen at zero.
    if (g_snapshot_readers.load(std::memory_order_seq_cst) == 0) {
        s.retired.clear();
    }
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

bool snapshot_enables(const ChannelSnapshot* snapshot, std::string_view name) {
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
    if (ThreadBuffers* buffers = thread_buffers()) {
        build_and_write(buffers->line, level, channel, message);
        return;
    }
    fmt::memory_buffer line;
    build_and_write(line, level, channel, message);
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
    const bool on = snapshot_enables(g_snapshot.load(std::memory_order_acquire), name());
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
    g_snapshot_readers.fetch_add(1, std::memory_order_seq_cst);
    const ChannelSnapshot* snapshot = g_snapshot.load(std::memory_order_seq_cst);
    if (void (*pause)() = g_name_test_pause.load(std::memory_order_relaxed)) {
        pause();
    }
    const bool on = snapshot_enables(snapshot, name);
    g_snapshot_readers.fetch_sub(1, std::memory_order_release);
    return on;
}

void set_name_test_pause(void (*pause)()) { g_name_test_pause.store(pause, std::memory_order_relaxed); }

std::size_t kept_channel_snapshots() {
    LogState& s = state();
    std::lock_guard lock(s.mutex);
    return s.retired.size();
}

MessageBuffer::MessageBuffer() {
    ThreadBuffers* buffers = thread_buffers();
    if (buffers == nullptr || buffers->message_taken) {
        own_ = std::make_unique<fmt::memory_buffer>();
        text_ = own_.get();
        return;
    }
    buffers->message_taken = true;
    buffers->message.clear();
    text_ = &buffers->message;
}

MessageBuffer::~MessageBuffer() {
    if (own_ == nullptr) {
        thread_buffers()->message_taken = false;
    }
}

void MessageBuffer::replace_by_failure(const char* what, fmt::string_view format_text) {
    text_->clear();
    fmt::format_to(out(), "format failed ({}): {}", what, format_text);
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
