#include "psx/platform/card/card_home.h"

#include <optional>
#include <string>
#include <system_error>

#include "keplin/log.h"
#include "keplin/platform.h"
#include "psx/platform/card/log_channels.h"

namespace psx::platform::card {

namespace {

namespace fs = std::filesystem;

constexpr const char* kOldFolder = "scratch";
constexpr const char* kDefaultCard = "saves/card.mcr";

bool present(const fs::path& path) {
    std::error_code ignored;
    return fs::exists(path, ignored);
}

// A rename, or where the two places lie on different file systems a copy
// beside the new place renamed over it, so that a failure never leaves a
// short card there; the old card is removed only once the new one is whole.
bool move(const fs::path& from, const fs::path& to, std::string& error) {
    std::error_code failure;
    fs::create_directories(to.parent_path(), failure);
    if (!failure) {
        fs::rename(from, to, failure);
    }
    if (!failure) {
        return true;
    }
    const fs::path pending = fs::path(to).concat(".tmp");
    fs::copy_file(from, pending, fs::copy_options::overwrite_existing, failure);
    if (!failure) {
        fs::rename(pending, to, failure);
    }
    if (failure) {
        error = failure.message();
        fs::remove(pending, failure);
        return false;
    }
    fs::remove(from, failure);
    return true;
}

}  // namespace

CardHome cardHome(const psx::game::HostIdentity& identity) {
    const fs::path relative =
        identity.cardPath != nullptr && identity.cardPath[0] != '\0' ? identity.cardPath : kDefaultCard;
    const fs::path oldPath = fs::path(kOldFolder) / relative;
    const std::optional<fs::path> directory = keplin::platform::user_data_directory(userDataNameOf(identity));
    if (!directory) {
        return {oldPath, oldPath, {}};
    }
    return {*directory / relative, oldPath, *directory};
}

fs::path adoptOldCard(const CardHome& home) {
    if (home.userDirectory.empty()) {
        return home.path;
    }
    std::string error;
    if (!keplin::platform::ensure_user_data_directory(home.userDirectory, error)) {
        keplin::error(channel::kCard, "cannot make {}: {}; the memory card stays at {}", home.userDirectory.string(),
                      error, home.oldPath.string());
        return home.oldPath;
    }
    if (!present(home.oldPath)) {
        return home.path;
    }
    if (present(home.path)) {
        keplin::warn(channel::kCard,
                     "a memory card from an older version is still at {}; {} is used and the old one is left as it is",
                     home.oldPath.string(), home.path.string());
        return home.path;
    }
    if (!move(home.oldPath, home.path, error)) {
        keplin::error(channel::kCard, "cannot move the memory card {} to {}: {}; it is used where it is",
                      home.oldPath.string(), home.path.string(), error);
        return home.oldPath;
    }
    keplin::info(channel::kCard, "the memory card moved from {} to {}", home.oldPath.string(), home.path.string());
    return home.path;
}

}  // namespace psx::platform::card
