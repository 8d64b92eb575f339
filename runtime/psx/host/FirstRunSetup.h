#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "psx/host/TitleIdentity.h"

namespace psx::host {

// Asks the player for a title's disc image when none is known: a setup
// screen that judges the chosen CHD image against the title before anything
// is saved, and then remembers its path in "disc-path". A run without a
// window cannot ask and tells how to name a disc instead. Main thread only.
class FirstRunSetup {
public:
    enum class Outcome : std::uint8_t {
        ready,   // a disc was chosen and saved
        closed,  // the player closed the screen
        failed,  // no disc and no way to ask for one, or the path was not saved
    };

    // Answers the screen's request to choose an image: the path, or none
    // when the player chose nothing. Without one, the desktop's file dialog.
    using Chooser = std::function<std::optional<std::filesystem::path>()>;

    explicit FirstRunSetup(const TitleIdentity& identity, Chooser chooser = {})
        : identity(identity), chooser(std::move(chooser)) {}

    // Empty when the image holds the title's boot executable; otherwise one
    // line naming the image's file (without its directory) and the reason.
    std::string judge(const std::filesystem::path& image) const;

    // `cause` is what made a named or found image unusable, told before the
    // screen asks; empty when simply no disc is known yet.
    Outcome run(bool interactive, std::string_view cause = {}) const;

    const TitleIdentity& identity;

private:
    Chooser chooser;
};

}  // namespace psx::host
