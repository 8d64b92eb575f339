#include "setup_ui/TypedPath.h"

#include "keplin/text.h"

#include <cstdlib>
#include <optional>
#include <string>
#include <system_error>

namespace setup_ui {

namespace {

constexpr std::string_view kFileScheme = "file://";

// Whether the text ends in a backslash that escapes what follows it: an odd
// run of them, since "\\" is a backslash of the name.
bool endsInEscape(std::string_view text) {
    const std::size_t last = text.find_last_not_of('\\');
    const std::size_t run = last == std::string_view::npos ? text.size() : text.size() - last - 1;
    return run % 2 == 1;
}

// Without the blanks and line breaks around it, but for a blank a backslash
// keeps at its end (a name ending in a blank, typed as a shell takes it).
std::string_view trimmed(std::string_view text) {
    const std::string_view kept = keplin::text::trim(text);
    const std::size_t end = static_cast<std::size_t>(kept.data() - text.data()) + kept.size();
    if (!kept.empty() && endsInEscape(kept) && end < text.size() && text[end] == ' ') {
        return {kept.data(), kept.size() + 1};
    }
    return kept;
}

bool quoted(std::string_view text) {
    return text.size() >= 2 && (text.front() == '"' || text.front() == '\'') && text.back() == text.front();
}

// "\x" is x, as a shell reads a path typed with escapes ("My\ Games"); a
// backslash with nothing after it stays.
std::string unescaped(std::string_view text) {
    std::string plain;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\\' && i + 1 < text.size()) {
            ++i;
        }
        plain.push_back(text[i]);
    }
    return plain;
}

// "%20" and its kind become the bytes they stand for; a stray "%" stays.
std::string percentDecoded(std::string_view text) {
    std::string decoded;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size()) {
            const std::optional<int> high = keplin::text::hex_digit(text[i + 1]);
            const std::optional<int> low = keplin::text::hex_digit(text[i + 2]);
            if (high && low) {
                decoded.push_back(static_cast<char>(*high * 16 + *low));
                i += 2;
                continue;
            }
        }
        decoded.push_back(text[i]);
    }
    return decoded;
}

// A "file://" address names a path on this machine: "file:///x" and
// "file://localhost/x" both name /x.
std::string fileAddressPath(std::string_view address) {
    std::string_view rest = address.substr(kFileScheme.size());
    const std::size_t slash = rest.find('/');
    return percentDecoded(slash == std::string_view::npos ? std::string_view() : rest.substr(slash));
}

std::string homeExpanded(std::string path) {
    if (path == "~" || path.starts_with("~/")) {
        if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') {
            return std::string(home) + path.substr(1);
        }
    }
    return path;
}

}  // namespace

std::filesystem::path typed_path(std::string_view text) {
    const std::string_view typed = trimmed(text);
    const bool inQuotes = quoted(typed);
    std::string path(inQuotes ? typed.substr(1, typed.size() - 2) : typed);
    if (path.starts_with(kFileScheme)) {
        path = fileAddressPath(path);
    } else {
        path = homeExpanded(inQuotes ? std::move(path) : unescaped(path));
    }
    if (path.empty()) {
        return {};
    }
    std::error_code failure;
    const std::filesystem::path absolute = std::filesystem::absolute(path, failure);
    return failure ? std::filesystem::path(path) : absolute;
}

}  // namespace setup_ui
