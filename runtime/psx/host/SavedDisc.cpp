/*
 * Keeps a title's chosen disc image in its one-line "disc-path" user file and hands that path to a
 * cd::Disc. save writes the path and a newline through TitleUserFile::replace. load reads the file
 * back, capped by kFileLimits, and returns its trimmed first line. unrecoverable checks beforehand
 * that a path would survive this round trip unchanged and fit Disc::firstRunPath. bind clears that
 * buffer and then copies in the loaded path, so a missing or unusable file leaves the disc with an
 * empty path.
 */
#include "psx/host/SavedDisc.h"

#include <algorithm>
#include <tuple>

#include <fmt/format.h>

#include "keplin/log.h"
#include "keplin/platform.h"
#include "keplin/text.h"
#include "psx/cd/Disc.h"

namespace psx::host {
namespace {

// The file holds one path of at most 1,023 characters and a line break.
constexpr keplin::platform::TextFileLimits kFileLimits{.max_bytes = 4096, .max_line_bytes = 4096};

}  // namespace

std::optional<std::string> SavedDisc::load() const {
    if (!file.path) {
        return std::nullopt;
    }
    // Set by the read, so an absent file returns none quietly while any other read failure is
    // warned about first.
    bool missing = false;
    std::string error;
    const std::optional<std::string> text = keplin::platform::read_text_file(*file.path, kFileLimits, missing, error);
    if (!text) {
        if (!missing) {
            keplin::warn("disc", "the saved disc path cannot be read: {}", error);
        }
        return std::nullopt;
    }
    // Only the first line counts; an empty file yields no lines and so the empty path, which
    // returns none.
    const std::vector<std::string_view> lines = keplin::text::lines(*text);
    const std::string_view path = lines.empty() ? std::string_view{} : keplin::text::trim(lines.front());
    if (path.empty()) {
        return std::nullopt;
    }
    return std::string(path);
}

bool SavedDisc::save(const std::filesystem::path& image) const {
    const std::optional<std::string> error =
        file.replace({}, [&](std::ostream& stream) { stream << image.string() << '\n'; });
    if (error) {
        keplin::error("disc", "{} cannot remember its disc: {}", identity.displayName, *error);
        return false;
    }
    keplin::info("disc", "{} will read its disc from {}", identity.displayName,
                 keplin::text::printable(image.string()));
    return true;
}

std::optional<std::string> SavedDisc::unrecoverable(const std::filesystem::path& image) {
    // One element is held back for the terminating NUL that bind keeps; a 1,024-element array
    // would allow 1,023 characters.
    constexpr std::size_t kLongest = std::tuple_size_v<decltype(psx::cd::Disc::firstRunPath)> - 1;
    const std::string path = image.string();
    if (path.size() > kLongest) {
        return fmt::format("its path is longer than {} characters", kLongest);
    }
    if (path.find_first_of("\r\n") != std::string::npos) {
        return std::string("its path holds a line break");
    }
    // Such a path (a typed "%00") names the file before the NUL to the
    // system, but the bytes after it would be remembered too.
    if (path.find('\0') != std::string::npos) {
        return std::string("its path holds a NUL byte");
    }
    // load trims the line, so " a.cue" would come back as "a.cue" and name a different file.
    if (keplin::text::trim(path).size() != path.size()) {
        return std::string("its path begins or ends with a blank");
    }
    return std::nullopt;
}

void SavedDisc::bind(psx::cd::Disc& disc) const {
    disc.discEnvVar = identity.discEnvVar;
    // Clearing first means a failed or absent load leaves no stale path, and a shorter copied path
    // stays NUL-terminated.
    disc.firstRunPath.fill('\0');
    const std::optional<std::string> saved = load();
    if (!saved) {
        return;
    }
    // A path exactly as long as the array is refused too, because it would leave no room for the
    // terminating NUL.
    if (saved->size() >= disc.firstRunPath.size()) {
        keplin::warn("disc", "the saved disc path {} is too long to use", keplin::text::printable(*saved));
        return;
    }
    std::ranges::copy(*saved, disc.firstRunPath.begin());
}

}  // namespace psx::host
