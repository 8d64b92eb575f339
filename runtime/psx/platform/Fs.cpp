/*
 * Implements the Fs whole-file helpers on top of std::filesystem and keplin::platform. Every
 * filesystem call passes a std::error_code, so failures come back as false or an empty result
 * rather than as exceptions. writeFile calls ensureParentDirs before it hands the bytes to the
 * atomic writer.
 */
#include "psx/platform/Fs.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "keplin/log.h"
#include "keplin/platform.h"
#include "keplin/text.h"

namespace fs = std::filesystem;

namespace {

// Lowers ASCII letters only, without consulting the locale: 'A' (65) plus 32 gives 'a' (97), and
// every other byte, including the bytes of UTF-8 sequences, passes unchanged.
std::string ascii_lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; });
    return text;
}

}  // namespace

bool Fs::exists(const std::string& path) {
    std::error_code error;
    // fs::status follows links, so a dangling link reports not_found and counts as absent.
    const fs::file_status status = fs::status(path, error);
    return !error && fs::exists(status);
}

bool Fs::ensureParentDirs(const std::string& path) {
    const fs::path parent = fs::path(path).parent_path();
    // A bare name such as "card.mcr" has an empty parent_path, and create_directories would fail
    // on an empty path.
    if (parent.empty()) {
        return true;
    }
    std::error_code error;
    // create_directories reports no error when every directory already exists.
    fs::create_directories(parent, error);
    return !error;
}

bool Fs::writeFile(const std::string& path, const void* data, std::size_t size, std::string& error) {
    if (!ensureParentDirs(path)) {
        error = "cannot create the directory for '" + path + "'";
        return false;
    }
    std::string cause;
    if (!keplin::platform::write_file_atomically(path, {static_cast<const char*>(data), size}, kReadableByAll, cause)) {
        error = "writing " + std::to_string(size) + " bytes to '" + path + "' failed: " + cause;
        return false;
    }
    return true;
}

std::optional<std::vector<std::uint8_t>> Fs::readFile(const std::string& path, std::size_t maxBytes,
                                                      std::string& error) {
    bool missing = false;
    // The missing flag is dropped here, so callers see only the empty result and the error text.
    return keplin::platform::read_regular_file(path, maxBytes, missing, error);
}

std::string Fs::findFirstWithExtension(const std::string& directory, const std::string& extension) {
    const std::string wanted = ascii_lower(extension);
    std::error_code error;
    fs::directory_iterator entries(directory, error);
    std::string first;
    // The loop ends at the first iteration error and returns whatever was found up to that point.
    for (const fs::directory_iterator end; !error && entries != end; entries.increment(error)) {
        std::error_code status_error;
        if (!entries->is_regular_file(status_error) || status_error) {
            continue;
        }
        // extension() keeps the dot and both sides are lowered, so "SAVE.MCR" gives ".mcr" and
        // matches ".MCR" or ".mcr".
        if (ascii_lower(entries->path().extension().string()) != wanted) {
            continue;
        }
        // On the second match the first one is kept and the scan stops, so at most one warning is
        // logged.
        if (!first.empty()) {
            keplin::warn("fs", "multiple {} candidates in {}; using {}", extension, keplin::text::printable(directory),
                         keplin::text::printable(first));
            break;
        }
        first = entries->path().string();
    }
    return first;
}
