/*
 * Small file helpers and two guards. ScratchDirectory makes a uniquely named directory through
 * mkdtemp and removes its whole tree when destroyed. LockedFolder stops changes in a folder, by
 * permissions or, for root, by the inode's immutable flag, and its destructor undoes whichever it
 * used.
 */
#include "support/files.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace testsupport {
namespace fs = std::filesystem;

std::vector<std::uint8_t> readBytes(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    // A file that cannot be opened gives a stream that is at its end at once, so the result is
    // empty.
    return {std::istreambuf_iterator<char>(file), {}};
}

std::string readText(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), {}};
}

void writeBytes(const fs::path& path, std::span<const std::uint8_t> bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

ScratchDirectory::ScratchDirectory(std::string_view prefix) : ScratchDirectory(prefix, fs::temp_directory_path()) {}

ScratchDirectory::ScratchDirectory(std::string_view prefix, const fs::path& base) {
    // mkdtemp replaces the six trailing X characters in place, so prefix "save" under /tmp leaves
    // pattern as something like /tmp/save-k3Qz9a, the path that was made.
    std::string pattern = (base / (std::string(prefix) + "-XXXXXX")).string();
    if (mkdtemp(pattern.data()) == nullptr) {
        throw std::runtime_error("cannot make a scratch directory " + pattern + ": " + std::strerror(errno));
    }
    path_ = pattern;
}

ScratchDirectory::~ScratchDirectory() {
    std::error_code ignored;
    // Owner permissions come back first so remove_all can enter and empty folders a test made
    // read-only; errors go to `ignored`, so the destructor never throws.
    fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ignored);
    fs::remove_all(path_, ignored);
}

LockedFolder::LockedFolder(const fs::path& folder) : folder_(folder) {
    // For anyone but root, removing write permission is enough, and EACCES is what a change then
    // meets.
    if (::geteuid() != 0) {
        fs::permissions(folder, fs::perms::owner_read | fs::perms::owner_exec);
        locked_ = true;
        reason_ = std::strerror(EACCES);
        return;
    }
    // Root ignores permissions, so the attribute flags are read through a read-only directory
    // descriptor, the immutable bit is added, and they are written back.
    descriptor_ = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    int flags = 0;
    if (descriptor_ >= 0 && ::ioctl(descriptor_, FS_IOC_GETFLAGS, &flags) == 0) {
        flags |= FS_IMMUTABLE_FL;
        locked_ = ::ioctl(descriptor_, FS_IOC_SETFLAGS, &flags) == 0;
    }
    // When locked, a change meets EPERM; otherwise errno names whether open or ioctl failed.
    reason_ = std::strerror(locked_ ? EPERM : errno);
}

LockedFolder::~LockedFolder() {
    // No descriptor means the permission path was taken (or open failed), so only owner
    // permissions are restored.
    if (descriptor_ < 0) {
        std::error_code ignored;
        fs::permissions(folder_, fs::perms::owner_all, fs::perm_options::add, ignored);
        return;
    }
    int flags = 0;
    // The flag is cleared only if it is still set, and the descriptor is closed in either case.
    if (::ioctl(descriptor_, FS_IOC_GETFLAGS, &flags) == 0 && (flags & FS_IMMUTABLE_FL) != 0) {
        flags &= ~FS_IMMUTABLE_FL;
        ::ioctl(descriptor_, FS_IOC_SETFLAGS, &flags);
    }
    ::close(descriptor_);
}

}  // namespace testsupport
