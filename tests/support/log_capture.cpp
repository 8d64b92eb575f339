/*
 * Routes keplin's log sink into test storage. LogCapture keeps every line under a mutex while it
 * lives and clears the sink when destroyed. captureLines installs a sink only around one action,
 * turns the given channels on for it and off after, and trims each line's leading prefix.
 */
#include "support/log_capture.h"

#include <algorithm>
#include <iterator>

#include "keplin/log.h"

namespace testsupport {

LogCapture::LogCapture() {
    // Lines may come from any thread, hence the lock around each append; the sink captures this,
    // so it must be removed before the object dies, which the destructor does.
    keplin::set_sink([this](keplin::Level, std::string_view line) {
        const std::lock_guard lock(mutex_);
        lines_.emplace_back(line);
    });
}

LogCapture::~LogCapture() { keplin::set_sink({}); }

bool LogCapture::contains(std::string_view text) const { return count(text) != 0; }

std::size_t LogCapture::count(std::string_view text) const {
    const std::lock_guard lock(mutex_);
    return static_cast<std::size_t>(std::count_if(
        lines_.begin(), lines_.end(), [&](const std::string& line) { return line.find(text) != std::string::npos; }));
}

std::vector<std::string> LogCapture::lines() const {
    const std::lock_guard lock(mutex_);
    return lines_;
}

std::vector<std::string> captureLines(std::string_view channels, const std::function<void()>& action) {
    std::vector<std::string> lines;
    keplin::set_sink([&](keplin::Level, std::string_view line) {
        // For "[12:00] [cd] read" the search finds "] [" at 6 and open + 2 keeps "[cd] read"; a
        // line without it is kept whole.
        const std::size_t open = line.find("] [");
        lines.emplace_back(line.substr(open == std::string_view::npos ? 0 : open + 2));
    });
    keplin::enable_channels(channels);
    action();
    // These resets run only when action returns normally.
    keplin::enable_channels("");
    keplin::set_sink({});
    return lines;
}

bool anyLineContains(const std::vector<std::string>& lines, std::string_view text) {
    return std::ranges::any_of(lines, [&](const std::string& line) { return line.find(text) != std::string::npos; });
}

std::vector<std::string> linesStartingWith(const std::vector<std::string>& lines, std::string_view prefix) {
    std::vector<std::string> kept;
    std::ranges::copy_if(lines, std::back_inserter(kept),
                         [&](const std::string& line) { return line.starts_with(prefix); });
    return kept;
}

}  // namespace testsupport
