#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "psx/host/TitleIdentity.h"
#include "psx/host/TitleUserFile.h"

namespace psx::cd {
class Disc;
}

namespace psx::host {

// The player's choice of disc image for a title, remembered across runs in
// the user file "disc-path": the image's path and one newline.
class SavedDisc {
public:
    explicit SavedDisc(const TitleIdentity& identity) : identity(identity), file(identity, "disc-path") {}

    // The first line without its surrounding blanks; none when absent or blank.
    std::optional<std::string> load() const;
    // Logs what happened on the channel "disc".
    bool save(const std::filesystem::path& image) const;
    // Why the path would not come back from the file as it was saved (too
    // long for the disc, a line break or a NUL byte in it, blanks at either
    // end); none when it would.
    static std::optional<std::string> unrecoverable(const std::filesystem::path& image);
    // Gives the disc the title's variable and the saved path, which it tries when it opens.
    void bind(psx::cd::Disc& disc) const;

    const TitleIdentity& identity;
    TitleUserFile file;
};

}  // namespace psx::host
