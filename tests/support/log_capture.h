#pragma once

#include <cstddef>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

// Log lines caught for a test's checks.
namespace testsupport {

// Every line logged while it lives, whole (timestamp included). Lines may
// arrive from any thread.
class LogCapture {
public:
    LogCapture();
    ~LogCapture();
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    bool contains(std::string_view text) const;
    // How many lines hold the text.
    std::size_t count(std::string_view text) const;
    std::vector<std::string> lines() const;

private:
    mutable std::mutex mutex_;
    std::vector<std::string> lines_;
};

// The lines logged while the action runs, as "[channel] text" or
// "[channel:warn] text", with the given debug channels on.
std::vector<std::string> captureLines(std::string_view channels, const std::function<void()>& action);

// Whether any of the lines holds the text.
bool anyLineContains(const std::vector<std::string>& lines, std::string_view text);

// The lines that begin with the prefix, such as "[cd] ", in their order.
std::vector<std::string> linesStartingWith(const std::vector<std::string>& lines, std::string_view prefix);

}  // namespace testsupport
