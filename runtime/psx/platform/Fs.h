#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

// Whole-file operations on the host file system. Failures come back as
// false or an empty result with an error text naming the path, so each
// caller reports them in its own words; nothing here throws.
class Fs {
public:
    // Dumps and captures are read by other tools: readable by all, as a
    // file made plainly would be.
    static constexpr std::filesystem::perms kReadableByAll =
        std::filesystem::perms::owner_read | std::filesystem::perms::owner_write | std::filesystem::perms::group_read |
        std::filesystem::perms::others_read;

    // Following symbolic links; an error while asking counts as absent.
    static bool exists(const std::string& path);
    // Creates the path's missing ancestors; a bare file name needs none.
    static bool ensureParentDirs(const std::string& path);
    // Creates missing parent directories, then replaces the file whole
    // through keplin::platform's atomic write: a link at the path is
    // replaced, never followed, and a failed write leaves the old file.
    // `error` is untouched on success.
    static bool writeFile(const std::string& path, const void* data, std::size_t size, std::string& error);
    // A regular file of at most `maxBytes`, whole; a directory, a FIFO, a
    // device or a larger file is refused with its cause, without waiting and
    // without reading past the cap.
    static std::optional<std::vector<std::uint8_t>> readFile(const std::string& path, std::size_t maxBytes,
                                                             std::string& error);
    // The first regular file whose extension (with its dot) matches,
    // ignoring ASCII case, in directory order; warns when there are more.
    static std::string findFirstWithExtension(const std::string& directory, const std::string& extension);
};
