#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace psx::platform {

// A file or directory held open, reached through its descriptor: whatever
// is renamed or linked along its path afterwards, its users still reach what
// was held.
class HeldPath {
public:
    enum class Use : std::uint8_t {
        writeFile,       // the file is made or replaced; missing directories are made
        writeDirectory,  // files are made in it later; it and its parents are made
        readFile,        // the file must exist
    };

    // A relative path that another program chose, held beneath an enclosing
    // directory of the working directory: every link on its way is followed
    // only while it stays beneath the enclosure, and its last component is
    // never a link. The enclosure and each directory above it are reached
    // through no link at all. Empty with `cause` naming why when it leaves
    // the enclosure (spelled so, or through a link), names a link, goes
    // through a link to the enclosure, or a directory cannot be made or
    // opened. The enclosure is made when a write needs it.
    static std::optional<HeldPath> beneath(const std::filesystem::path& enclosure,
                                           const std::filesystem::path& relative, Use use, std::string& cause);
    // A directory files are made in later, made first when missing.
    static std::optional<HeldPath> directory(const std::filesystem::path& path, std::string& cause);

    // The text with every path through a live held descriptor put back as
    // the name it was held by, so that messages name what their reader gave.
    static std::string named(std::string_view text);

    HeldPath(HeldPath&& other) noexcept;
    HeldPath(const HeldPath&) = delete;
    HeldPath& operator=(const HeldPath&) = delete;
    HeldPath& operator=(HeldPath&& other) noexcept;
    ~HeldPath();

    // The path that opens, replaces or lists what is held (for a directory
    // held for writing, the file's name in it), through the held descriptor;
    // valid while this object lives.
    const std::string& path() const { return path_; }
    // What messages call it: the path it was held by, or the name given since.
    const std::string& name() const { return name_; }
    void nameAs(std::string name);

private:
    HeldPath(int descriptor, std::string path, std::string name);

    int descriptor_ = -1;
    std::string path_;
    std::string name_;
};

}  // namespace psx::platform
