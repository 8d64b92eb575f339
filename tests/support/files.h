#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// Files and directories the tests write and read back.
namespace testsupport {

// The whole file; empty when it cannot be read.
std::vector<std::uint8_t> readBytes(const std::filesystem::path& path);
std::string readText(const std::filesystem::path& path);

// Writes the file whole, making its parent directories first.
void writeBytes(const std::filesystem::path& path, std::span<const std::uint8_t> bytes);

// A directory of its own under the system's temporary directory (or the
// given one), its name beginning with `prefix`: made when constructed, and
// removed with all it holds when destroyed, its owner's permissions given
// back first for the tests that take them away.
class ScratchDirectory {
public:
    explicit ScratchDirectory(std::string_view prefix);
    ScratchDirectory(std::string_view prefix, const std::filesystem::path& base);
    ~ScratchDirectory();
    ScratchDirectory(const ScratchDirectory&) = delete;
    ScratchDirectory& operator=(const ScratchDirectory&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::filesystem::path& name) const { return path_ / name; }

private:
    std::filesystem::path path_;
};

// Keeps entries from being made in, removed from or renamed in a folder
// while it lasts: the folder loses its write permission, or, for root, whom
// permissions do not stop, gains the immutable attribute. Both are undone
// when it is destroyed.
class LockedFolder {
public:
    explicit LockedFolder(const std::filesystem::path& folder);
    ~LockedFolder();
    LockedFolder(const LockedFolder&) = delete;
    LockedFolder& operator=(const LockedFolder&) = delete;

    bool locked() const { return locked_; }
    // The system's words for what a change in the folder meets, or for why
    // the folder could not be locked.
    const std::string& reason() const { return reason_; }

private:
    std::filesystem::path folder_;
    int descriptor_ = -1;  // root's hold on the folder's attributes
    bool locked_ = false;
    std::string reason_;
};

}  // namespace testsupport
