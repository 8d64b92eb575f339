#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

// The setup screen's model: the files a product needs before it can start,
// what the player has chosen so far and whether the product accepted it. It
// knows nothing of windows; setup_ui::View shows it.
namespace setup_ui {

// One required file.
struct FileSpec {
    std::string id;         // identifies the file to the product
    std::string file_name;  // the exact name a chosen file must have; empty takes any file
    std::string label;      // the row's text on screen
};

// The wording and the required files of one screen.
struct Config {
    std::string title;
    std::string message;
    std::string hint;
    std::string footer;
    std::vector<FileSpec> files;
    // One chosen file ending in ".zip" stands for the whole set.
    bool accept_archive = false;
    // Chosen files are used where they lie instead of being copied into staging.
    bool adopt_in_place = false;
    std::string browse_label = "Choose files";
    std::string accepted_message = "Files accepted.";
    // Above the field where a path can be typed or pasted, and its button.
    std::string path_label = "Or type or paste a path:";
    std::string use_label = "Use this path";
};

struct SessionOptions {
    std::filesystem::path staging_root;
    std::uint64_t max_copy_bytes = 64ull << 20;  // the largest file copied into staging
};

// One row of the screen, in the order of Config::files.
struct Entry {
    std::string id;
    std::string file_name;
    std::string label;
    bool provided = false;
    std::uint64_t size = 0;  // the staged file's size; 0 when not provided
};

// One chosen file the session holds.
struct StagedFile {
    FileSpec spec;
    std::filesystem::path path;  // the chosen path when adopted, else the copy in staging
    std::uint64_t size = 0;      // 0 for a directory, or an adopted file whose size cannot be read
    bool archive = false;
};

enum class Status : std::uint8_t {
    waiting,   // not every required file is present
    ready,     // every required file (or an archive) is present, not yet validated
    rejected,  // the validator refused the selection
    accepted,  // the validator accepted it, or there is none
};

// Empty to accept the staged files, otherwise the reason shown to the player.
using Validator = std::function<std::string(const std::vector<StagedFile>&)>;

// Used from one thread. Copies live in a private "setup-<suffix>" directory
// under the staging root, which the session removes when it is reset or
// destroyed. Every failure is a text, never an exception.
class Session {
public:
    Session(Config config, SessionOptions options, Validator validator);
    ~Session();
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    // True when at least one file (or the archive) was staged; `error` is
    // cleared first and names what was not taken.
    bool add_selected(const std::vector<std::filesystem::path>& paths, std::string& error);
    // Forgets the selection and its staging directory.
    void reset();
    // Hands a complete selection to the validator, once per selection.
    void validate_if_ready();

    // Removes every "setup-" directory left directly under the root by
    // earlier runs; errors are ignored.
    static void discard_stale_staging(const std::filesystem::path& root);

    const Config& config() const;
    const std::vector<Entry>& entries() const;
    Status status() const;
    const std::string& message() const;
    double progress() const;
    // Clamped to 0..1.
    void set_progress(double progress);
    // Empty until a copy needed one.
    const std::filesystem::path& staging_directory() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// Eight characters that cannot be misread ("i", "l", "o", "0" and "1" left
// out), fresh from the system's entropy at every call.
std::string random_suffix();

}  // namespace setup_ui
