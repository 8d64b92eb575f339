#include "keplin/platform.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include <fmt/format.h>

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

bool write_file_atomically(const fs::path& path, std::string_view bytes, fs::perms perms, std::string& error) {
    std::string temporary = path.string() + ".tmp.XXXXXX";
    const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0) {
        error = "could not create " + temporary;
        return false;
    }
    if (::fchmod(fd, static_cast<mode_t>(perms & fs::perms::mask)) != 0) {
        ::close(fd);
        ::unlink(temporary.c_str());
        error = "could not set the permissions of " + temporary;
        return false;
    }
    if (!write_all(fd, bytes)) {
        ::close(fd);
        ::unlink(temporary.c_str());
        error = "could not write " + temporary;
        return false;
    }
    const bool synced = ::fsync(fd) == 0;
    if (::close(fd) != 0 || !synced) {
        ::unlink(temporary.c_str());
        error = "could not flush " + temporary;
        return false;
    }
    if (::rename(temporary.c_str(), path.c_str()) != 0) {
        ::unlink(temporary.c_str());
        error = "could not replace " + path.string();
        return false;
    }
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

bool RegularFile::missing() const { return system_error == ENOENT || system_error == ENOTDIR; }

std::string RegularFile::cause(const fs::path& path) const {
    if (system_error != 0) {
        return std::strerror(system_error);
    }
    return fmt::format("{} is {}", path.string(), kind);
}

RegularFile open_regular_file(const fs::path& path) {
    RegularFile file;
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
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
    // One byte past the limit tells a file at the limit from a longer one,
    // also when the file grows while it is read.
    std::string text(limits.max_bytes + 1, '\0');
    std::size_t length = 0;
    while (length < text.size()) {
        const ssize_t got = ::read(file.descriptor, text.data() + length, text.size() - length);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            if (got < 0) {
                error = fmt::format("could not read {}: {}", path.string(), std::strerror(errno));
            }
            break;
        }
        length += static_cast<std::size_t>(got);
    }
    ::close(file.descriptor);
    if (!error.empty()) {
        return std::nullopt;
    }
    if (length > limits.max_bytes) {
        error = fmt::format("{} is larger than {} bytes", path.string(), limits.max_bytes);
        return std::nullopt;
    }
    text.resize(length);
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
