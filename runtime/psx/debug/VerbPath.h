#pragma once

#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "psx/platform/HeldPath.h"

namespace psx::debug {

// A file of the player's that no path sent to the debug server may name,
// for reading or writing, in any spelling or through any link.
struct PlayerFile {
    std::string_view what;  // "memory card", "settings file", ...
    std::filesystem::path path;
};

// The path a verb was given, as its file operations use it. A path typed at
// the console is used as it stands. A path from the loopback endpoint, which
// any local program can send, must be printable, relative and free of "..";
// a write must lie under the endpoint's own directory, a read anywhere in the
// working directory; it is held there with every link on its way resolved
// (HeldPath) and names none of the player's files.
class VerbPath {
public:
    using Use = psx::platform::HeldPath::Use;

    // Everything the endpoint writes lies beneath this directory of the
    // working directory, made when first needed.
    static constexpr std::string_view kEndpointDirectory = "scratch/debug";

    // Where the endpoint's copy of a verb's default file goes: the default
    // itself when it lies in the endpoint's directory, else its file name there.
    static std::string endpointDefault(std::string_view fallback);

    static VerbPath typed(std::string_view word);
    // Empty with `refusal` as the reply line that says why.
    static std::optional<VerbPath> sent(std::string_view word, Use use, std::span<const PlayerFile> playerFiles,
                                        std::string& refusal);

    // What the file operations open, write or replace.
    const std::string& path() const { return held_ ? held_->path() : word_; }
    const char* c_str() const { return path().c_str(); }
    // The word as the request spelled it, and escaped to be echoed.
    const std::string& word() const { return word_; }
    const std::string& shown() const { return shown_; }
    // A file operation's message about the path, with the path as the
    // request spelled it and escaped to be echoed.
    std::string described(std::string_view message) const;

private:
    VerbPath(std::string_view word, std::optional<psx::platform::HeldPath> held);

    std::string word_;
    std::string shown_;
    std::optional<psx::platform::HeldPath> held_;
};

}  // namespace psx::debug
