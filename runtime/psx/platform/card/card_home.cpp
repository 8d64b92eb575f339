#include "psx/platform/card/card_home.h"

#include <cstdint>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "keplin/log.h"
#include "keplin/platform.h"
#include "keplin/text.h"
#include "psx/platform/card/card_layout.h"
#include "psx/platform/card/log_channels.h"

namespace psx::platform::card {

namespace {

namespace fs = std::filesystem;
using keplin::text::printable;

constexpr const char* kOldFolder = "scratch";
constexpr const char* kDefaultCard = "saves/card.mcr";

std::string shown(const fs::path& path) { return printable(path.string()); }

bool present(const fs::path& path) {
    std::error_code ignored;
    return fs::exists(path, ignored);
}

bool isLink(const fs::path& path) {
    std::error_code ignored;
    return fs::is_symlink(fs::symlink_status(path, ignored));
}

// The card's bytes: one card's worth at most, from a regular file.
std::optional<std::vector<std::uint8_t>> cardBytes(const fs::path& path, std::string& error) {
    bool missing = false;
    return keplin::platform::read_regular_file(path, kImageBytes, missing, error);
}

// Where the two places lie on different file systems: the card's bytes
// written whole beside the new place by the atomic writer, through a
// temporary of its own (never a name someone may have planted a link at),
// with the old card's permissions.
bool copyAcross(const fs::path& from, const fs::path& to, std::string& error) {
    const std::optional<std::vector<std::uint8_t>> bytes = cardBytes(from, error);
    if (!bytes) {
        return false;
    }
    std::error_code failure;
    const fs::perms kept = fs::status(from, failure).permissions() & fs::perms::mask;
    const fs::perms perms = failure ? fs::perms::owner_read | fs::perms::owner_write : kept;
    return keplin::platform::write_file_atomically(to, {reinterpret_cast<const char*>(bytes->data()), bytes->size()},
                                                   perms, error);
}

// A card linked in from elsewhere stays linked to its file: the new place
// links to it by its real path, where a relative link would lead elsewhere.
bool relink(const fs::path& from, const fs::path& to, std::string& error) {
    std::error_code failure;
    const fs::path target = fs::canonical(from, failure);
    if (!failure) {
        fs::create_symlink(target, to, failure);
    }
    if (failure) {
        error = failure.message();
        return false;
    }
    return true;
}

// A rename, or where the two places lie on different file systems a copy,
// so that a failure never leaves a short card at the new place; the old
// card is removed only once the new one is whole. `oldKept` says why the
// old one is still there after a move, when it could not be removed.
bool move(const fs::path& from, const fs::path& to, std::string& oldKept, std::string& error) {
    std::error_code failure;
    fs::create_directories(to.parent_path(), failure);
    if (failure) {
        error = failure.message();
        return false;
    }
    if (isLink(from)) {
        if (!relink(from, to, error)) {
            return false;
        }
    } else {
        fs::rename(from, to, failure);
        if (!failure) {
            return true;
        }
        if (!copyAcross(from, to, error)) {
            return false;
        }
    }
    if (fs::remove(from, failure); failure) {
        oldKept = failure.message();
    }
    return true;
}

// Both places hold a card. When the two are one file, or hold the same
// bytes, nothing can be lost: the old copy goes, once, with a word. Cards
// that differ (or that cannot be compared) are both kept, and the player is
// told each run which one is used.
void settleBothPlaces(const CardHome& home) {
    if (keplin::platform::same_file(home.oldPath, home.path)) {
        return;
    }
    std::string ignored;
    const std::optional<std::vector<std::uint8_t>> older = cardBytes(home.oldPath, ignored);
    const std::optional<std::vector<std::uint8_t>> newer = cardBytes(home.path, ignored);
    if (!older || !newer || *older != *newer) {
        keplin::warn(channel::kCard,
                     "a memory card from an older version is still at {}; {} is used and the old one is left as it is",
                     shown(home.oldPath), shown(home.path));
        return;
    }
    std::error_code failure;
    if (fs::remove(home.oldPath, failure); failure) {
        keplin::warn(channel::kCard, "the memory card at {} is the same as {} and could not be removed: {}",
                     shown(home.oldPath), shown(home.path), failure.message());
        return;
    }
    keplin::info(channel::kCard, "the memory card at {} was the same as {}; the old copy was removed",
                 shown(home.oldPath), shown(home.path));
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
        keplin::error(channel::kCard, "cannot make {}: {}; the memory card stays at {}", shown(home.userDirectory),
                      printable(error), shown(home.oldPath));
        return home.oldPath;
    }
    if (!present(home.oldPath)) {
        if (isLink(home.oldPath)) {
            std::error_code ignored;
            keplin::warn(channel::kCard,
                         "the old memory card place {} is a link to {}, which does not exist; nothing was moved from "
                         "it and {} is used",
                         shown(home.oldPath), shown(fs::read_symlink(home.oldPath, ignored)), shown(home.path));
        }
        return home.path;
    }
    if (present(home.path)) {
        settleBothPlaces(home);
        return home.path;
    }
    std::string oldKept;
    if (!move(home.oldPath, home.path, oldKept, error)) {
        keplin::error(channel::kCard, "cannot move the memory card {} to {}: {}; it is used where it is",
                      shown(home.oldPath), shown(home.path), printable(error));
        return home.oldPath;
    }
    if (!oldKept.empty()) {
        keplin::warn(channel::kCard,
                     "the memory card moved from {} to {}, but the old copy could not be removed and stays where it "
                     "was: {}",
                     shown(home.oldPath), shown(home.path), printable(oldKept));
        return home.path;
    }
    keplin::info(channel::kCard, "the memory card moved from {} to {}", shown(home.oldPath), shown(home.path));
    return home.path;
}

}  // namespace psx::platform::card
