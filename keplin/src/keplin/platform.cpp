#include "keplin/platform.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <span>
#include <utility>

#include <fmt/format.h>

#include "keplin/content.h"
#include "keplin/text.h"

namespace keplin::platform {

namespace fs = std::filesystem;

namespace {

struct Override {
    std::mutex mutex;
    fs::path path;
};

Override& override_state() {
    static Override instance;
    return instance;
}

bool plain_component(std::string_view name) {
    if (name.empty() || name == "." || name == "..") {
        return false;
    }
    for (const char c : name) {
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                           c == '.' || c == '_';
        if (!plain) {
            return false;
        }
    }
    return true;
}

std::optional<fs::path> child_directory(const fs::path& base, std::string_view name) {
    if (base.empty() || !base.is_absolute() || !plain_component(name)) {
        return std::nullopt;
    }
    return base / name;
}

std::optional<fs::path> xdg_or_home(std::string_view xdg, std::string_view home, const fs::path& under_home,
                                    std::string_view name) {
    if (auto found = child_directory(fs::path(xdg), name)) {
        return found;
    }
    return child_directory(fs::path(home) / under_home, name);
}

std::string_view env_or_empty(const char* name) {
    const char* value = std::getenv(name);
    return value == nullptr ? std::string_view{} : std::string_view(value);
}

bool write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
}

}  // namespace

std::optional<fs::path> resolve_user_data_directory(std::string_view name, const Environment& env) {
    return xdg_or_home(env.xdg_config_home, env.home, ".config", name);
}

std::optional<fs::path> resolve_data_directory(std::string_view name, const Environment& env) {
    return xdg_or_home(env.xdg_data_home, env.home, fs::path(".local") / "share", name);
}

std::optional<fs::path> resolve_cache_directory(std::string_view name, const Environment& env) {
    return xdg_or_home(env.xdg_cache_home, env.home, ".cache", name);
}

std::optional<fs::path> resolve_state_directory(std::string_view name, const Environment& env) {
    return xdg_or_home(env.xdg_state_home, env.home, fs::path(".local") / "state", name);
}

std::optional<fs::path> resolve_runtime_directory(std::string_view name, const Environment& env) {
    if (auto found = child_directory(fs::path(env.xdg_runtime_dir), name)) {
        return found;
    }
    return child_directory(fs::path("/run/user") / std::to_string(::getuid()), name);
}

std::optional<fs::path> user_data_directory(std::string_view name) {
    {
        Override& o = override_state();
        std::lock_guard lock(o.mutex);
        if (!o.path.empty()) {
            return o.path;
        }
    }
    Environment env;
    env.home = env_or_empty("HOME");
    env.xdg_config_home = env_or_empty("XDG_CONFIG_HOME");
    return resolve_user_data_directory(name, env);
}

bool set_user_data_directory(const fs::path& path) {
    if (!path.empty() && path.is_relative()) {
        return false;
    }
    Override& o = override_state();
    std::lock_guard lock(o.mutex);
    o.path = path;
    return true;
}

bool ensure_user_data_directory(const fs::path& path, std::string& error) {
    if (path.empty() || path.is_relative()) {
        error = "directory must be an absolute path";
        return false;
    }
    std::error_code ec;
    const fs::file_status status = fs::status(path, ec);
    if (status.type() == fs::file_type::not_found) {
        ec.clear();
        if (!fs::create_directories(path, ec) && ec) {
            error = ec.message();
            return false;
        }
    } else if (ec) {
        error = ec.message();
        return false;
    } else if (status.type() != fs::file_type::directory) {
        error = "path exists but is not a directory";
        return false;
    }
    fs::permissions(path, fs::perms::owner_all, fs::perm_options::replace, ec);
    if (ec) {
        error = "could not apply private directory permissions";
        return false;
    }
    return true;
}

bool write_file_atomically(const fs::path& path, std::string_view bytes, std::string& error) {
    return write_file_atomically(path, bytes, fs::perms::owner_read | fs::perms::owner_write, error);
}

namespace {

// Every temporary the atomic writer makes carries this mark after the
// target's name, so that the sweep removes only its own: a user's
// "s.state.tmp.abcdef", or one an older version made under that name, is
// not the sweep's to judge.
constexpr std::string_view kTemporaryMark = ".orvanta-tmp.";
// mkostemp's six characters after the mark.
constexpr std::size_t kTemporarySuffix = 6;
// The longest name a directory entry takes.
constexpr std::size_t kLongestName = NAME_MAX;
// The longest target name that its temporary can carry whole.
constexpr std::size_t kLongestWholeName = kLongestName - kTemporaryMark.size() - kTemporarySuffix;
// Hexadecimal digits of the target name's digest in a shortened temporary.
constexpr std::size_t kNameDigestDigits = 16;
// A temporary this young may belong to a writer that has created it and not
// yet taken its lock.
constexpr auto kTemporaryGrace = std::chrono::seconds(2);
// Enough for any chain of links a user sets up on purpose; a loop ends here.
constexpr int kMaxLinkHops = 40;

std::string system_reason() { return std::strerror(errno); }

// What a temporary's name holds before its random suffix: the target's name
// and the mark. A name too long for that keeps its start, whole characters
// only, and a digest of the whole name in place of the rest, so that the
// temporaries of two long names that begin alike stay apart.
std::string temporary_stem(std::string_view name) {
    if (name.size() <= kLongestWholeName) {
        return fmt::format("{}{}", name, kTemporaryMark);
    }
    std::size_t kept = kLongestWholeName - 1 - kNameDigestDigits;
    while (kept > 0 && (static_cast<unsigned char>(name[kept]) & 0xC0u) == 0x80u) {
        --kept;
    }
    const content::Sha256Digest digest =
        content::sha256({reinterpret_cast<const std::uint8_t*>(name.data()), name.size()});
    const std::string digits = text::hex(std::span(digest).first(kNameDigestDigits / 2));
    return fmt::format("{}~{}{}", name.substr(0, kept), digits, kTemporaryMark);
}

bool temporary_of(std::string_view entry, std::string_view stem) {
    return entry.size() == stem.size() + kTemporarySuffix && entry.starts_with(stem);
}

// Age by the inode's change time, which the system sets when the file is
// made: the modification time says nothing of that, as "cp -p", "touch -d"
// or an unpacked archive set it to any moment of the past.
bool recently_made(const struct stat& status) {
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    const auto age = std::chrono::seconds(now.tv_sec - status.st_ctim.tv_sec) +
                     std::chrono::nanoseconds(now.tv_nsec - status.st_ctim.tv_nsec);
    return age < kTemporaryGrace;
}

// Removes a temporary whose writer is gone: its lock is free. Its kind is
// read first without opening it, since opening a device node or a FIFO
// that merely bears such a name may act on it; only a regular file is
// opened, and only the same file is removed.
void remove_if_abandoned(const fs::path& entry) {
    struct stat named {};
    if (::lstat(entry.c_str(), &named) != 0 || !S_ISREG(named.st_mode) || recently_made(named)) {
        return;
    }
    const int fd = ::open(entry.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        return;
    }
    struct stat opened {};
    if (::fstat(fd, &opened) == 0 && opened.st_dev == named.st_dev && opened.st_ino == named.st_ino &&
        ::flock(fd, LOCK_EX | LOCK_NB) == 0) {
        ::unlink(entry.c_str());
    }
    ::close(fd);
}

// The directory a temporary is made in and its path renamed in.
fs::path directory_of(const fs::path& path) { return path.has_parent_path() ? path.parent_path() : fs::path("."); }

}  // namespace

void remove_stale_temporaries(const fs::path& path) {
    const std::string stem = temporary_stem(path.filename().string());
    std::error_code ec;
    fs::directory_iterator entries(directory_of(path), ec);
    for (const fs::directory_iterator end; !ec && entries != end; entries.increment(ec)) {
        if (temporary_of(entries->path().filename().string(), stem)) {
            remove_if_abandoned(entries->path());
        }
    }
}

bool same_file(const fs::path& a, const fs::path& b) {
    std::error_code ec;
    if (fs::equivalent(a, b, ec)) {
        return true;
    }
    // Absolute first: a relative path none of whose parts exists would stay relative.
    const auto resolved = [](const fs::path& path) {
        std::error_code failed;
        const fs::path absolute = fs::absolute(path, failed);
        const fs::path canonical = fs::weakly_canonical(absolute, failed);
        return failed ? absolute.lexically_normal() : canonical;
    };
    return resolved(a) == resolved(b);
}

std::optional<fs::path> link_target(const fs::path& path, std::string& error) {
    fs::path target = path;
    for (int hop = 0; hop < kMaxLinkHops; ++hop) {
        std::error_code ec;
        if (!fs::is_symlink(fs::symlink_status(target, ec))) {
            return target;
        }
        const fs::path next = fs::read_symlink(target, ec);
        if (ec) {
            error = "could not read the link " + target.string() + ": " + ec.message();
            return std::nullopt;
        }
        target = next.is_absolute() ? next : target.parent_path() / next;
    }
    error = "too many levels of links from " + path.string();
    return std::nullopt;
}

bool write_file_atomically(const fs::path& path, std::string_view bytes, fs::perms perms, std::string& error) {
    std::optional<PendingFile> file = PendingFile::create(path, perms, error);
    return file && file->write(bytes, error) && file->commit(error);
}

std::optional<PendingFile> PendingFile::create(const fs::path& path, fs::perms perms, std::string& error) {
    remove_stale_temporaries(path);
    std::string temporary =
        fs::path(path)
            .replace_filename(temporary_stem(path.filename().string()) + std::string(kTemporarySuffix, 'X'))
            .string();
    const int directory = ::open(directory_of(path).c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (directory < 0) {
        error = fmt::format("could not create {}: {}", temporary, system_reason());
        return std::nullopt;
    }
    const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0) {
        error = fmt::format("could not create {}: {}", temporary, system_reason());
        ::close(directory);
        return std::nullopt;
    }
    PendingFile file(path, std::move(temporary), directory, fd);
    // Held until the file is renamed or removed: the mark of a live writer.
    ::flock(fd, LOCK_EX);
    if (::fchmod(fd, static_cast<mode_t>(perms & fs::perms::mask)) != 0) {
        file.fail("set the permissions of", error);
        return std::nullopt;
    }
    return file;
}

PendingFile::PendingFile(const fs::path& path, std::string temporary, int directory, int file)
    : path_(path), temporary_(std::move(temporary)), directory_(directory), file_(file) {}

PendingFile::PendingFile(PendingFile&& other) noexcept
    : path_(std::move(other.path_)),
      temporary_(std::move(other.temporary_)),
      directory_(std::exchange(other.directory_, -1)),
      file_(std::exchange(other.file_, -1)) {}

PendingFile::~PendingFile() {
    if (file_ >= 0) {
        ::close(file_);
        ::unlinkat(directory_, fs::path(temporary_).filename().c_str(), 0);
    }
    if (directory_ >= 0) {
        ::close(directory_);
    }
}

// Words the failure with the system's reason; the destructor removes the temporary.
bool PendingFile::fail(std::string_view what, std::string& error) {
    error = fmt::format("could not {} {}: {}", what, temporary_, system_reason());
    return false;
}

bool PendingFile::write(std::string_view bytes, std::string& error) {
    return write_all(file_, bytes) || fail("write", error);
}

bool PendingFile::commit(std::string& error) { return place(Placement::replace, error); }

bool PendingFile::commit_new(std::string& error) { return place(Placement::beside_nothing, error); }

bool PendingFile::place(Placement placement, std::string& error) {
    if (::fsync(file_) != 0) {
        return fail("flush", error);
    }
    const std::string name = path_.filename().string();
    const std::string temporary = fs::path(temporary_).filename().string();
    if (placement == Placement::replace) {
        if (::renameat(directory_, temporary.c_str(), directory_, name.c_str()) != 0) {
            error = fmt::format("could not replace {}: {}", path_.string(), system_reason());
            return false;
        }
    } else {
        int placed = ::renameat2(directory_, temporary.c_str(), directory_, name.c_str(), RENAME_NOREPLACE);
        // A file system without that rename takes a second name, which
        // likewise never replaces one, and the temporary's goes.
        if (placed != 0 && errno == EINVAL) {
            placed = ::linkat(directory_, temporary.c_str(), directory_, name.c_str(), 0);
            if (placed == 0) {
                ::unlinkat(directory_, temporary.c_str(), 0);
            }
        }
        if (placed != 0) {
            error = fmt::format("could not create {}: {}", path_.string(), system_reason());
            return false;
        }
    }
    // The bytes reached the disk with the sync; the lock goes with the descriptor.
    ::close(std::exchange(file_, -1));
    return true;
}

std::optional<fs::path> executable_path() {
    std::error_code ec;
    fs::path target = fs::read_symlink("/proc/self/exe", ec);
    if (ec || target.empty()) {
        return std::nullopt;
    }
    return target;
}

namespace {

std::string_view fileKind(mode_t mode) {
    switch (mode & S_IFMT) {
        case S_IFREG:
            return "a regular file";
        case S_IFIFO:
            return "a FIFO";
        case S_IFDIR:
            return "a directory";
        case S_IFCHR:
            return "a character device";
        case S_IFBLK:
            return "a block device";
        case S_IFSOCK:
            return "a socket";
        default:
            return "not a regular file";
    }
}

// The number of the first line longer than the limit, if one is.
std::optional<std::size_t> overlongLine(std::string_view text, std::size_t maxLineBytes) {
    const std::vector<std::string_view> lines = text::lines(text);
    const auto found =
        std::find_if(lines.begin(), lines.end(), [&](std::string_view line) { return line.size() > maxLineBytes; });
    return found == lines.end() ? std::nullopt : std::optional<std::size_t>(found - lines.begin() + 1);
}

}  // namespace

std::string_view file_kind(const fs::path& path) {
    struct stat status {};
    return ::stat(path.c_str(), &status) == 0 ? fileKind(status.st_mode) : std::string_view();
}

bool RegularFile::missing() const { return system_error == ENOENT || system_error == ENOTDIR; }

std::string RegularFile::cause(const fs::path& path) const {
    if (system_error != 0) {
        return std::strerror(system_error);
    }
    return fmt::format("{} is {}", path.string(), kind);
}

RegularFile open_regular_file(const fs::path& path, FileAccess access) {
    RegularFile file;
    const int mode = access == FileAccess::read ? O_RDONLY : O_RDWR;
    const int fd = ::open(path.c_str(), mode | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        file.system_error = errno;
        return file;
    }
    struct stat status {};
    if (::fstat(fd, &status) != 0) {
        file.system_error = errno;
        ::close(fd);
        return file;
    }
    if (!S_ISREG(status.st_mode)) {
        file.kind = fileKind(status.st_mode);
        ::close(fd);
        return file;
    }
    // Reads of a regular file never wait; the flag only kept the open from doing so.
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    file.descriptor = fd;
    return file;
}

namespace {

// Up to `max_bytes` + 1 bytes of an open regular file into `out`: one byte
// past the limit tells a file at the limit from a longer one, also when the
// file grows while it is read. The file's size is asked first, so a file
// past the limit costs no read and the buffer starts at the file's size.
template <typename Buffer>
bool read_capped(const RegularFile& file, const fs::path& path, std::size_t max_bytes, Buffer& out,
                 std::string& error) {
    struct stat status {};
    const std::size_t size = ::fstat(file.descriptor, &status) == 0 ? static_cast<std::size_t>(status.st_size) : 0;
    if (size > max_bytes) {
        error = fmt::format("{} is larger than {} bytes", path.string(), max_bytes);
        return false;
    }
    out.resize(size + 1);
    std::size_t length = 0;
    while (length <= max_bytes) {
        if (length == out.size()) {
            out.resize(std::min(out.size() * 2, max_bytes + 1));
        }
        const ssize_t got = ::read(file.descriptor, out.data() + length, out.size() - length);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            error = fmt::format("could not read {}: {}", path.string(), system_reason());
            return false;
        }
        if (got == 0) {
            break;
        }
        length += static_cast<std::size_t>(got);
    }
    if (length > max_bytes) {
        error = fmt::format("{} is larger than {} bytes", path.string(), max_bytes);
        return false;
    }
    out.resize(length);
    return true;
}

struct Descriptor {
    int fd;
    ~Descriptor() { ::close(fd); }
};

}  // namespace

std::optional<std::vector<std::uint8_t>> read_regular_file(const fs::path& path, std::size_t max_bytes, bool& missing,
                                                           std::string& error) {
    const RegularFile file = open_regular_file(path);
    missing = file.missing();
    if (!file.open()) {
        error = file.system_error != 0 ? fmt::format("cannot open {}: {}", path.string(), file.cause(path))
                                       : file.cause(path);
        return std::nullopt;
    }
    const Descriptor closer{file.descriptor};
    std::vector<std::uint8_t> bytes;
    if (!read_capped(file, path, max_bytes, bytes, error)) {
        return std::nullopt;
    }
    return bytes;
}

std::optional<std::string> read_text_file(const fs::path& path, TextFileLimits limits, bool& missing,
                                          std::string& error) {
    const RegularFile file = open_regular_file(path);
    missing = file.missing();
    if (!file.open()) {
        if (!missing) {
            error = file.cause(path);
        }
        return std::nullopt;
    }
    const Descriptor closer{file.descriptor};
    std::string text;
    if (!read_capped(file, path, limits.max_bytes, text, error)) {
        return std::nullopt;
    }
    if (const std::optional<std::size_t> line = overlongLine(text, limits.max_line_bytes)) {
        error = fmt::format("{} line {} is longer than {} bytes", path.string(), *line, limits.max_line_bytes);
        return std::nullopt;
    }
    return text;
}

}  // namespace keplin::platform

const char* keplin_platform_user_data_directory(const char* name) {
    thread_local std::string text;
    if (name == nullptr) {
        return nullptr;
    }
    const auto directory = keplin::platform::user_data_directory(name);
    if (!directory) {
        return nullptr;
    }
    text = directory->string();
    return text.c_str();
}

bool keplin_platform_set_user_data_directory(const char* path) {
    return keplin::platform::set_user_data_directory(path == nullptr ? std::filesystem::path()
                                                                     : std::filesystem::path(path));
}

bool keplin_platform_ensure_user_data_directory(const char* name) {
    if (name == nullptr) {
        return false;
    }
    const auto directory = keplin::platform::user_data_directory(name);
    std::string error;
    return directory && keplin::platform::ensure_user_data_directory(*directory, error);
}
