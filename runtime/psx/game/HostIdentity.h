#pragma once

namespace psx::game {

// Static host facts of a title.
struct HostIdentity {
    const char* cardPath = nullptr;      // the title's memory-card image
    const char* userDataName = nullptr;  // null: bug reports use the framework's name
};

}  // namespace psx::game
