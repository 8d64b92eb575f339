#include "setup_ui/TypedPath.h"

#include "keplin/text.h"

#include <cstdlib>
#include <optional>
#include <string>
#include <system_error>

namespace setup_ui {

namespace {

constexpr std::string_view kFileScheme = "file://";

std::string_view unquoted(std::string_view text) {
    if (text.size() >= 2 && (text.front() == '"' || text.front() == '\'') && text.back() == text.front()) {
        return text.substr(1, text.size() - 2);
    }
    return text;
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

}  // namespace

std::filesystem::path typed_path(std::string_view text) {
    std::string path(unquoted(keplin::text::trim(text)));
    if (path.empty()) {
        return {};
    }
    if (std::string_view(path).starts_with(kFileScheme)) {
        // "file:///x" names /x on this machine; "file://localhost/x" too.
        std::string_view rest = std::string_view(path).substr(kFileScheme.size());
        const std::size_t slash = rest.find('/');
        rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash);
        path = percentDecoded(rest);
    } else if (path == "~" || path.starts_with("~/")) {
        if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') {
            path = std::string(home) + path.substr(1);
        }
    }
    std::error_code failure;
    const std::filesystem::path absolute = std::filesystem::absolute(path, failure);
    return failure ? std::filesystem::path(path) : absolute;
}

}  // namespace setup_ui
