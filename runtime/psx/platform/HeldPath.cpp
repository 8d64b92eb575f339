#include "psx/platform/HeldPath.h"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>
#include <map>
#include <mutex>
#include <string_view>
#include <utility>

#include <fmt/format.h>

namespace psx::platform {
namespace {

namespace fs = std::filesystem;

// Opening this path reaches the open file or directory itself, not whatever
// its name leads to by now.
constexpr std::string_view kHeldDescriptors = "/proc/self/fd/";
// The kernel asks a resolution to be retried when a rename raced it.
constexpr int kResolveAttempts = 8;

struct Descriptor {
    int fd = -1;
    explicit Descriptor(int descriptor) : fd(descriptor) {}
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    ~Descriptor() {
        if (fd >= 0) {
            ::close(fd);
        }
    }
    int release() { return std::exchange(fd, -1); }
};

bool climbs(const fs::path& path) {
    return std::any_of(path.begin(), path.end(), [](const fs::path& part) { return part == ".."; });
}

// How links on the way to a directory are taken.
enum class Links : std::uint8_t {
    keptBeneath,  // followed while they stay beneath the base
    refused,      // never followed: a link on the way fails with ELOOP
};

// The directory at `relative` under `base`, resolved so that neither a link
// nor anything else on the way may leave `base`; -1 with errno set otherwise.
int openDirectoryBeneath(int base, const fs::path& relative, Links links) {
    open_how how{};
    how.flags = O_PATH | O_DIRECTORY | O_CLOEXEC;
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS | (links == Links::refused ? RESOLVE_NO_SYMLINKS : 0);
    const std::string text = relative.empty() ? std::string(".") : relative.string();
    long fd = -1;
    for (int attempt = 0; attempt < kResolveAttempts; ++attempt) {
        fd = ::syscall(SYS_openat2, base, text.c_str(), &how, sizeof how);
        if (fd >= 0 || errno != EAGAIN) {
            break;
        }
    }
    return static_cast<int>(fd);
}

// Each missing directory of `relative`, made inside its parent as that parent
// resolves beneath `base`: a link cannot make one appear elsewhere.
bool makeDirectoriesBeneath(int base, const fs::path& relative, Links links) {
    fs::path made;
    for (const fs::path& part : relative) {
        const Descriptor parent{openDirectoryBeneath(base, made, links)};
        if (parent.fd < 0 || (::mkdirat(parent.fd, part.c_str(), 0777) != 0 && errno != EEXIST)) {
            return false;
        }
        made /= part;
    }
    return true;
}

int openOrMakeBeneath(int base, const fs::path& relative, bool make, Links links = Links::keptBeneath) {
    const int fd = openDirectoryBeneath(base, relative, links);
    if (fd >= 0 || errno != ENOENT || !make) {
        return fd;
    }
    return makeDirectoriesBeneath(base, relative, links) ? openDirectoryBeneath(base, relative, links) : -1;
}

// The first directory of `path` that is a link, when one is.
std::optional<fs::path> firstLink(const fs::path& path) {
    fs::path prefix;
    for (const fs::path& part : path) {
        prefix /= part;
        struct stat status {};
        if (::fstatat(AT_FDCWD, prefix.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(status.st_mode)) {
            return prefix;
        }
    }
    return std::nullopt;
}

// Why a resolution beneath `within` failed, from its errno.
std::string failure(std::string_view within) {
    if (errno == EXDEV) {
        return fmt::format("leads out of {} through a link", within);
    }
    return fmt::format("cannot be opened: {}", std::strerror(errno));
}

std::string isLink() { return "is a link, which is neither followed nor replaced"; }

// The name of each live held path, by the path that reaches it.
struct Names {
    std::mutex mutex;
    std::map<std::string, std::string, std::less<>> byPath;
};

Names& names() {
    static Names* const kept = new Names();  // outlives every holder, whatever the exit order
    return *kept;
}

void forget(const std::string& path) {
    Names& all = names();
    const std::lock_guard lock(all.mutex);
    all.byPath.erase(path);
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

std::optional<HeldPath> HeldPath::beneath(const fs::path& enclosure, const fs::path& relative, Use use,
                                          std::string& cause) {
    const std::string within = enclosure.empty() ? std::string("the working directory") : enclosure.string();
    if (relative.is_absolute() || climbs(relative) || enclosure.is_absolute() || climbs(enclosure)) {
        cause = fmt::format("leaves {}", within);
        return std::nullopt;
    }
    const bool writing = use != Use::readFile;
    // The enclosure is the one place its user trusts: no link may move it,
    // not even to elsewhere in the working directory.
    const Descriptor top{openOrMakeBeneath(AT_FDCWD, enclosure, writing, Links::refused)};
    if (top.fd < 0) {
        const int reason = errno;
        const std::optional<fs::path> link = reason == ELOOP ? firstLink(enclosure) : std::nullopt;
        errno = reason;
        cause = link ? fmt::format("goes through {}, a link, which is not followed", link->string())
                     : failure("the working directory");
        return std::nullopt;
    }
    if (use == Use::writeDirectory) {
        Descriptor directory{openOrMakeBeneath(top.fd, relative, true)};
        if (directory.fd < 0) {
            cause = failure(within);
            return std::nullopt;
        }
        std::string path = fmt::format("{}{}", kHeldDescriptors, directory.fd);
        return HeldPath(directory.release(), std::move(path), (enclosure / relative).string());
    }
    const fs::path name = relative.filename();
    if (name.empty() || name == ".") {
        cause = "names no file";
        return std::nullopt;
    }
    Descriptor parent{openOrMakeBeneath(top.fd, relative.parent_path(), writing)};
    if (parent.fd < 0) {
        cause = failure(within);
        return std::nullopt;
    }
    struct stat status {};
    if (use == Use::writeFile) {
        // A link put there later is replaced by the writer's rename, never followed.
        if (::fstatat(parent.fd, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(status.st_mode)) {
            cause = isLink();
            return std::nullopt;
        }
        std::string path = fmt::format("{}{}/{}", kHeldDescriptors, parent.fd, name.string());
        return HeldPath(parent.release(), std::move(path), (enclosure / relative).string());
    }
    Descriptor file{::openat(parent.fd, name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC)};
    if (file.fd < 0) {
        cause = fmt::format("cannot be opened: {}", std::strerror(errno));
        return std::nullopt;
    }
    if (::fstat(file.fd, &status) != 0 || S_ISLNK(status.st_mode)) {
        cause = isLink();
        return std::nullopt;
    }
    std::string path = fmt::format("{}{}", kHeldDescriptors, file.fd);
    return HeldPath(file.release(), std::move(path), (enclosure / relative).string());
}

std::optional<HeldPath> HeldPath::directory(const fs::path& path, std::string& cause) {
    std::error_code made;
    fs::create_directories(path, made);
    Descriptor held{::open(path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC)};
    if (held.fd < 0) {
        cause = fmt::format("cannot be opened: {}", std::strerror(errno));
        return std::nullopt;
    }
    std::string reach = fmt::format("{}{}", kHeldDescriptors, held.fd);
    return HeldPath(held.release(), std::move(reach), named(path.string()));
}

std::string HeldPath::named(std::string_view text) {
    Names& all = names();
    const std::lock_guard lock(all.mutex);
    std::string out;
    std::size_t copied = 0;
    for (std::size_t at = text.find(kHeldDescriptors); at != std::string_view::npos;
         at = text.find(kHeldDescriptors, at + 1)) {
        // The longest held path that starts here and is not the front of a longer descriptor number.
        const auto held = std::find_if(all.byPath.rbegin(), all.byPath.rend(), [&](const auto& entry) {
            const std::string_view path = entry.first;
            const std::size_t end = at + path.size();
            return text.substr(at).starts_with(path) &&
                   !(end < text.size() && isDigit(text[end]) && isDigit(path.back()));
        });
        if (at < copied || held == all.byPath.rend()) {
            continue;
        }
        out.append(text.substr(copied, at - copied));
        out.append(held->second);
        copied = at + held->first.size();
    }
    out.append(text.substr(copied));
    return out;
}

HeldPath::HeldPath(int descriptor, std::string path, std::string name)
    : descriptor_(descriptor), path_(std::move(path)) {
    nameAs(std::move(name));
}

void HeldPath::nameAs(std::string name) {
    name_ = std::move(name);
    Names& all = names();
    const std::lock_guard lock(all.mutex);
    all.byPath.insert_or_assign(path_, name_);
}

HeldPath::HeldPath(HeldPath&& other) noexcept
    : descriptor_(std::exchange(other.descriptor_, -1)), path_(std::move(other.path_)), name_(std::move(other.name_)) {}

HeldPath& HeldPath::operator=(HeldPath&& other) noexcept {
    std::swap(descriptor_, other.descriptor_);
    std::swap(path_, other.path_);
    std::swap(name_, other.name_);
    return *this;
}

HeldPath::~HeldPath() {
    if (descriptor_ >= 0) {
        forget(path_);
        ::close(descriptor_);
    }
}

}  // namespace psx::platform
