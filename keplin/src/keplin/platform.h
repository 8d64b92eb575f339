#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Where an application keeps its per-user files (XDG base directories, with
// a process-wide override), how to create that directory privately, how to
// replace a file so that no reader sees half of it, and where the running
// executable lives.
namespace keplin::platform {

// The environment values the resolvers consult; an unset variable is empty.
struct Environment {
    std::string_view home;
    std::string_view xdg_config_home;
    std::string_view xdg_data_home;
    std::string_view xdg_cache_home;
    std::string_view xdg_runtime_dir;
    std::string_view xdg_state_home;
};

// Each gives base/name for the XDG variable when it is absolute, else the
// fallback under HOME; empty when no absolute base exists or the name is
// not a single plain path component (letters, digits, "-", "." and "_").
std::optional<std::filesystem::path> resolve_user_data_directory(std::string_view name, const Environment& env);
std::optional<std::filesystem::path> resolve_data_directory(std::string_view name, const Environment& env);
std::optional<std::filesystem::path> resolve_cache_directory(std::string_view name, const Environment& env);
std::optional<std::filesystem::path> resolve_state_directory(std::string_view name, const Environment& env);
std::optional<std::filesystem::path> resolve_runtime_directory(std::string_view name, const Environment& env);

// The override when one is set (for every name), else the per-user
// configuration directory from HOME and XDG_CONFIG_HOME.
std::optional<std::filesystem::path> user_data_directory(std::string_view name);
// An empty path clears the override; a relative one is refused.
bool set_user_data_directory(const std::filesystem::path& path);
// Creates the directory and its parents when missing, then restricts it to
// its owner (mode 0700).
bool ensure_user_data_directory(const std::filesystem::path& path, std::string& error);

// Writes the bytes to a new temporary file beside the path (unique, created
// exclusively with mode 0600), flushes it to disk and renames it over the
// path. Readers see the old or the new content, never a mixture, even when
// two processes replace the same file at once. On failure the target is
// untouched, the temporary file is removed and `error` gives the system's
// reason. Temporaries of the path that a dead writer left are removed first.
bool write_file_atomically(const std::filesystem::path& path, std::string_view bytes, std::string& error);
// As above, with the given permission bits in place of 0600.
bool write_file_atomically(const std::filesystem::path& path, std::string_view bytes, std::filesystem::perms perms,
                           std::string& error);

// The temporary of an atomic write, for a writer that places its file in a
// way of its own (only where nothing is yet): made and locked beside the path as
// write_file_atomically makes its own, and renamed over the path only by
// commit, so the path shows the old file or the whole new one and a link
// there is replaced, never followed. The directory is held open from the
// start: the rename lands where the temporary was made, whatever is renamed
// along the path meanwhile. Destroyed uncommitted, it removes the temporary.
class PendingFile {
public:
    // Empty with `error` giving the system's reason when no temporary can be made.
    static std::optional<PendingFile> create(const std::filesystem::path& path, std::filesystem::perms perms,
                                             std::string& error);
    PendingFile(PendingFile&& other) noexcept;
    PendingFile(const PendingFile&) = delete;
    PendingFile& operator=(const PendingFile&) = delete;
    PendingFile& operator=(PendingFile&&) = delete;
    ~PendingFile();

    // Appends the bytes; false with the system's reason.
    bool write(std::string_view bytes, std::string& error);
    // Flushes the bytes to disk and renames the temporary over the path.
    bool commit(std::string& error);
    // As commit, where nothing is at the path yet: a file made there
    // meanwhile is kept, and the commit fails ("File exists").
    bool commit_new(std::string& error);

private:
    enum class Placement {
        replace,
        beside_nothing
    };

    PendingFile(const std::filesystem::path& path, std::string temporary, int directory, int file);
    bool fail(std::string_view what, std::string& error);
    bool place(Placement placement, std::string& error);

    std::filesystem::path path_;
    std::string temporary_;
    int directory_ = -1;
    int file_ = -1;
};

// Removes the temporaries ("<path>.orvanta-tmp.XXXXXX") that atomic writes
// of the path left when their process died: a live writer holds a lock on
// its own, and one made in the last two seconds may not hold it yet. Files
// of any other name, and anything named so that is not a regular file, are
// left alone, whatever their age. (A name too long to take the mark and six
// characters keeps its start and a digest of the whole in its temporaries.)
void remove_stale_temporaries(const std::filesystem::path& path);

// Whether both paths name one file, through links or in another spelling,
// whether or not it exists yet.
bool same_file(const std::filesystem::path& a, const std::filesystem::path& b);

// The file a path names once every link is followed, so that a file kept
// elsewhere and linked in stays linked when it is replaced.
std::optional<std::filesystem::path> link_target(const std::filesystem::path& path, std::string& error);

std::optional<std::filesystem::path> executable_path();

// A file opened for reading only when its path (links followed) names a
// regular file: a FIFO would block the open or the first read, and a device
// such as /dev/zero never ends. The open does not wait for a FIFO's writer.
struct RegularFile {
    int descriptor = -1;    // owned by the caller; -1 when refused
    int system_error = 0;   // errno of a failed open or status query
    std::string_view kind;  // what the path names instead: "a FIFO", "a directory", ...

    bool open() const { return descriptor >= 0; }
    bool missing() const;
    // Why the file is not open: the system's reason, or "<path> is <kind>".
    std::string cause(const std::filesystem::path& path) const;
};
// What the path names once links are followed, in the words RegularFile::kind
// uses ("a FIFO", "a character device", "a directory", ... or "a regular
// file"), without opening it; empty when its status cannot be read.
std::string_view file_kind(const std::filesystem::path& path);

enum class FileAccess {
    read,
    read_write
};
RegularFile open_regular_file(const std::filesystem::path& path, FileAccess access = FileAccess::read);

// The whole content of a regular file of at most `max_bytes`, read without
// waiting on a FIFO and without reading past the cap (a larger file is
// refused from its size, before any byte is read). Empty with `error` naming
// the path and the cause otherwise; `missing` tells a path where nothing is.
std::optional<std::vector<std::uint8_t>> read_regular_file(const std::filesystem::path& path, std::size_t max_bytes,
                                                           bool& missing, std::string& error);

// The whole text of a small file people write by hand (settings, .env): a
// regular file of at most `max_bytes`, no line longer than
// `max_line_bytes`. Empty with `error` naming the cause otherwise; a missing
// file sets `missing` and no error.
struct TextFileLimits {
    std::size_t max_bytes = 1 << 20;
    std::size_t max_line_bytes = 64 << 10;
};
std::optional<std::string> read_text_file(const std::filesystem::path& path, TextFileLimits limits, bool& missing,
                                          std::string& error);

}  // namespace keplin::platform

extern "C" {
// The text stays valid until the next call on the same thread.
const char* keplin_platform_user_data_directory(const char* name);
bool keplin_platform_set_user_data_directory(const char* path);
bool keplin_platform_ensure_user_data_directory(const char* name);
}
