#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include <fmt/format.h>

// {fmt} 9 defines its formatting engine as a template in format.h without
// declaring the instance the shared library exports, so every file that logs
// compiled the whole engine again (seconds per file). Naming the instance as
// external makes each call use the library's copy. Only for g++, which built
// the system's library: clang mangles that instance's signature differently,
// so its callers would not link (the fuzz targets are built with clang).
#if FMT_VERSION >= 90000 && FMT_VERSION < 100000 && !defined(FMT_HEADER_ONLY) && !defined(__clang__)
FMT_BEGIN_NAMESPACE
namespace detail {
extern template FMT_API void vformat_to<char>(buffer<char>&, basic_string_view<char>,
                                              basic_format_args<buffer_context<char>>, locale_ref);
}  // namespace detail
FMT_END_NAMESPACE
#endif

// The process-wide logger. One line per message:
//   [YYYY-MM-DDTHH:MM:SS.mmmZ] [channel(:warn|:error)] text
// written under one mutex to the sink, the log file or standard error.
// Debug lines appear only for the channels listed in ORVANTA_DEBUG (or set
// through enable_channels); a disabled debug message never formats.
namespace keplin {

enum class Level : std::uint32_t {
    debug = 0,
    info = 1,
    warn = 2,
    error = 3
};

// Writes one finished line. Leading newlines of the message are moved in
// front of the timestamp.
void log(Level level, std::string_view channel, std::string_view message);

// While a sink is installed it takes every line (without a trailing
// newline) instead of the file and standard error. It runs under the log
// mutex, so it must not log or change the logger.
using Sink = std::function<void(Level, std::string_view)>;
void set_sink(Sink sink);

// The program's default log file, used when ORVANTA_LOG_FILE is empty, and
// whether such a file is mirrored to standard error.
struct LogOutputs {
    std::string path;
    bool mirror_to_stderr = true;
};
void set_log_outputs(LogOutputs outputs);

// Replaces the enabled debug channels by a comma list ("all" enables every
// channel); from then on the environment no longer decides.
void enable_channels(std::string_view list);
void enable_channel(std::string_view name, bool on);
bool channel_on(std::string_view name);

namespace detail {

// Bumped whenever the enabled channel set changes; starts at 1 so that a
// fresh Channel cache (0) never matches.
extern std::atomic<std::uint64_t> g_channel_generation;
extern std::atomic<bool> g_loaded;
extern std::atomic<bool> g_any_enabled;

bool channel_enabled_slow(std::string_view name);

inline bool channel_enabled(std::string_view name) {
    if (g_loaded.load(std::memory_order_acquire) && !g_any_enabled.load(std::memory_order_acquire)) {
        return false;
    }
    return channel_enabled_slow(name);
}

// Forgets an environment-loaded channel set so that the next test reads
// the environment again; a set chosen through the API is kept.
void rearm_channels_from_env();

// The calling thread's storage for the message being formatted, kept across
// lines so that a warm log line allocates nothing. A formatter that itself
// logs, or a line logged while the thread exits, gets storage of its own.
class MessageBuffer {
public:
    MessageBuffer();
    ~MessageBuffer();
    MessageBuffer(const MessageBuffer&) = delete;
    MessageBuffer& operator=(const MessageBuffer&) = delete;

    fmt::appender out() { return fmt::appender(*text_); }
    std::string_view view() const { return {text_->data(), text_->size()}; }

    // Replaces what was formatted by a readable line naming the failure.
    void replace_by_failure(const char* what, fmt::string_view format_text);

private:
    fmt::memory_buffer* text_;
    std::unique_ptr<fmt::memory_buffer> own_;
};

// A formatting error becomes a readable line instead of an exception escaping
// from a log call.
template <typename... Args>
void log_formatted(Level level, std::string_view channel, fmt::format_string<Args...> format_text, Args&&... args) {
    MessageBuffer message;
    try {
        fmt::format_to(message.out(), format_text, std::forward<Args>(args)...);
    } catch (const std::exception& e) {
        message.replace_by_failure(e.what(), format_text);
    }
    log(level, channel, message.view());
}

}  // namespace detail

// A caller's static handle of one debug channel. Declare handles constinit:
// a handle that is initialised dynamically reads as an empty channel to any
// static initialiser of another file that logs before it. The answer is cached
// against the channel generation, so a disabled test is one load and one
// compare.
class Channel {
public:
    constexpr explicit Channel(std::string_view name) : name_(name.data()), length_(name.size()) {}

    std::string_view name() const { return {name_, length_}; }

    bool enabled() const {
        const std::uint64_t generation = detail::g_channel_generation.load(std::memory_order_relaxed);
        const std::uint64_t cached = cache_.load(std::memory_order_relaxed);
        if ((cached >> 1) == generation) {
            return (cached & 1) != 0;
        }
        return resolve();
    }

    // Refreshes the cache under the log mutex and returns the answer.
    bool resolve() const;

private:
    const char* name_;
    std::size_t length_;
    mutable std::atomic<std::uint64_t> cache_{0};
};

template <typename... Args>
void debug(std::string_view channel, fmt::format_string<Args...> format_text, Args&&... args) {
    if (!detail::channel_enabled(channel)) {
        return;
    }
    detail::log_formatted(Level::debug, channel, format_text, std::forward<Args>(args)...);
}

template <typename... Args>
void debug(const Channel& channel, fmt::format_string<Args...> format_text, Args&&... args) {
    if (!channel.enabled()) {
        return;
    }
    detail::log_formatted(Level::debug, channel.name(), format_text, std::forward<Args>(args)...);
}

template <typename... Args>
void info(std::string_view channel, fmt::format_string<Args...> format_text, Args&&... args) {
    detail::log_formatted(Level::info, channel, format_text, std::forward<Args>(args)...);
}

template <typename... Args>
void warn(std::string_view channel, fmt::format_string<Args...> format_text, Args&&... args) {
    detail::log_formatted(Level::warn, channel, format_text, std::forward<Args>(args)...);
}

template <typename... Args>
void error(std::string_view channel, fmt::format_string<Args...> format_text, Args&&... args) {
    detail::log_formatted(Level::error, channel, format_text, std::forward<Args>(args)...);
}

// A channel object logs at every level under its name, so a subsystem spells
// its channel once.
template <typename... Args>
void info(const Channel& channel, fmt::format_string<Args...> format_text, Args&&... args) {
    info(channel.name(), format_text, std::forward<Args>(args)...);
}

template <typename... Args>
void warn(const Channel& channel, fmt::format_string<Args...> format_text, Args&&... args) {
    warn(channel.name(), format_text, std::forward<Args>(args)...);
}

template <typename... Args>
void error(const Channel& channel, fmt::format_string<Args...> format_text, Args&&... args) {
    error(channel.name(), format_text, std::forward<Args>(args)...);
}

// A log line assembled piece by piece: at most kCapacity characters of text,
// then "..." once; later pieces are dropped until the line is flushed.
class Line {
public:
    static constexpr std::size_t kCapacity = 4096;

    void append(std::string_view text);

    template <typename... Args>
    Line& add(fmt::format_string<Args...> format_text, Args&&... args) {
        detail::MessageBuffer piece;
        fmt::format_to(piece.out(), format_text, std::forward<Args>(args)...);
        append(piece.view());
        return *this;
    }

    void flush(Level level, std::string_view channel);
    void flush_debug(std::string_view channel);
    void flush_debug(const Channel& channel);

    std::string_view text() const { return text_; }
    bool truncated() const { return truncated_; }

private:
    void reset();

    std::string text_;
    bool truncated_ = false;
};

}  // namespace keplin
