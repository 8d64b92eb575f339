#pragma once

namespace psx::game {

// Static host facts of a title.
struct HostIdentity {
    const char* cardPath = nullptr;      // the memory-card image, within the per-user data directory
    const char* userDataName = nullptr;  // null: the player's files use the framework's name
};

// The framework's name for the per-user data directory.
inline constexpr const char* kFrameworkUserDataName = "orvanta";

// The name of the per-user data directory that keeps the title's player files.
constexpr const char* userDataNameOf(const HostIdentity& identity) {
    return identity.userDataName != nullptr ? identity.userDataName : kFrameworkUserDataName;
}

}  // namespace psx::game
