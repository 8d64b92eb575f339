/*
 * Holds the state behind the setup screen: the required entries built from the config, the files
 * taken so far, a status with its text, and a staging directory made on demand. add_selected sends
 * each choice down the single-file, archive or per-file branch. It places each file by copying it
 * into staging or by adopting it where it lies, then recomputes the entries and the status.
 * validate_if_ready later moves a complete selection to accepted or rejected. The status goes back
 * to waiting only through reset, which also deletes the staging directory, as the destructor does.
 */
#include "setup_ui/Session.h"

#include <algorithm>
#include <array>
#include <random>
#include <string_view>
#include <system_error>

#include "keplin/platform.h"

namespace setup_ui {

namespace fs = std::filesystem;

namespace {

// Thirty-one characters, so each suffix character is drawn uniformly from the indices 0 to 30.
constexpr std::string_view kAlphabet = "abcdefghjkmnpqrstuvwxyz23456789";
constexpr std::size_t kSuffixLength = 8;
constexpr std::string_view kStagingPrefix = "setup-";
constexpr std::string_view kArchiveExtension = ".zip";

// The name must be longer than the extension itself, and the match is case-sensitive: "a.zip"
// counts, while ".zip" alone and "A.ZIP" do not.
bool isArchiveName(const std::string& name) {
    return name.size() > kArchiveExtension.size() && name.ends_with(kArchiveExtension);
}

// Why the session cannot take the path: why its status could not be read
// (such as "No such file or directory"), or what it names when that is
// something else, such as a FIFO or a device.
std::string refusal(const fs::path& path, const std::error_code& failure, std::string_view what,
                    std::string_view wanted) {
    const std::string unreadable = std::string(what) + " could not be read";
    if (failure) {
        return unreadable + ": " + failure.message();
    }
    // The status was read, but the path is not what was wanted; an empty kind leaves only the
    // generic text. For example, what "the selected file" and wanted "a regular file" give "the
    // selected file is <kind>, not a regular file".
    const std::string_view kind = keplin::platform::file_kind(path);
    if (kind.empty()) {
        return unreadable;
    }
    return std::string(what) + " is " + std::string(kind) + ", not " + std::string(wanted);
}

void removeQuietly(const fs::path& path) {
    // The error_code overload keeps a failed removal from throwing; whatever cannot be removed is
    // left behind.
    std::error_code ignored;
    fs::remove_all(path, ignored);
}

}  // namespace

std::string random_suffix() {
    // Four 32-bit draws from the device seed the generator through a seed_seq, so its state is
    // spread from several entropy words rather than one.
    std::random_device device("/dev/urandom");
    std::array<std::uint32_t, 4> seeds{};
    std::ranges::generate(seeds, [&] { return device(); });
    std::seed_seq sequence(seeds.begin(), seeds.end());
    std::mt19937 generator(sequence);
    std::uniform_int_distribution<std::size_t> pick(0, kAlphabet.size() - 1);
    std::string suffix;
    for (std::size_t i = 0; i < kSuffixLength; ++i) {
        suffix.push_back(kAlphabet[pick(generator)]);
    }
    return suffix;
}

struct Session::Impl {
    Config config;
    SessionOptions options;
    Validator validator;
    std::vector<Entry> entries;
    std::vector<StagedFile> staged;
    Status status = Status::waiting;
    std::string message;
    fs::path staging;
    double progress = 0;
    bool validated = false;

    // A single spec with no file name takes any one file or folder; add_selected then replaces the
    // selection rather than adding to it.
    bool singleFileScreen() const { return config.files.size() == 1 && config.files.front().file_name.empty(); }

    bool ensure_staging() {
        // Adopted files stay where they lie, so no directory is made for them. An existing
        // directory is reused for every later copy until reset clears it.
        if (config.adopt_in_place || !staging.empty()) {
            return true;
        }
        const fs::path directory = options.staging_root / (std::string(kStagingPrefix) + random_suffix());
        std::error_code failure;
        fs::create_directories(directory, failure);
        if (failure) {
            // The reason goes to message, not to an error out-parameter; callers copy it into
            // their own error.
            message = "The setup area could not be created: " + failure.message();
            return false;
        }
        staging = directory;
        return true;
    }

    bool place_file(const FileSpec& spec, const fs::path& path, bool archive, std::string& error) {
        return config.adopt_in_place ? adopt_file(spec, path, archive, error)
                                     : copy_into_staging(spec, path, archive, error);
    }

    bool adopt_file(const FileSpec& spec, const fs::path& path, bool archive, std::string& error) {
        std::error_code failure;
        // fs::status follows symbolic links, so a link to a file or folder is adopted under the
        // link's own path.
        const fs::file_status status = fs::status(path, failure);
        std::uint64_t size = 0;
        // Only a directory or a regular file is adopted; anything else, or a status that cannot be
        // read, is refused with the reason from refusal.
        if (failure || !(fs::is_directory(status) || fs::is_regular_file(status))) {
            error = refusal(path, failure, "the selected location", "a file or folder");
            return false;
        }
        if (fs::is_regular_file(status)) {
            const std::uintmax_t bytes = fs::file_size(path, failure);
            // A size that cannot be read is not a refusal: the file is still adopted, with size 0,
            // the same as a directory.
            size = failure ? 0 : bytes;
        }
        staged.push_back({spec, path, size, archive});
        return true;
    }

    bool copy_into_staging(const FileSpec& spec, const fs::path& path, bool archive, std::string& error) {
        std::error_code failure;
        // is_regular_file follows links; a directory is refused here even though adoption would
        // take it.
        if (!fs::is_regular_file(path, failure)) {
            error = refusal(path, failure, "the selected file", "a regular file");
            return false;
        }
        const std::uintmax_t size = fs::file_size(path, failure);
        if (failure) {
            error = "the selected file could not be read";
            return false;
        }
        // A size exactly equal to max_copy_bytes is still copied: with the default of 64 MiB,
        // 67108864 bytes pass and 67108865 do not.
        if (size > options.max_copy_bytes) {
            error = "the selected file is larger than this setup accepts";
            return false;
        }
        // A spec that takes any file has no name of its own: the copy keeps the chosen one.
        const std::string name = archive ? "archive-" + random_suffix() + std::string(kArchiveExtension)
                                 : spec.file_name.empty() ? path.filename().string()
                                                          : spec.file_name;
        // An archive is stored as "archive-" plus a fresh suffix and ".zip", whatever it was
        // called. staging must already exist, so callers run ensure_staging first.
        const fs::path copy = staging / name;
        // overwrite_existing lets a second copy under the same name replace the first instead of
        // failing.
        fs::copy_file(path, copy, fs::copy_options::overwrite_existing, failure);
        if (failure) {
            error = "the selected file could not be copied: " + failure.message();
            return false;
        }
        staged.push_back({spec, copy, size, archive});
        return true;
    }

    void apply_staged_to_entries() {
        // Entries are recomputed from scratch on every call, so a file no longer in staged also
        // clears its row.
        for (Entry& entry : entries) {
            entry.provided = false;
            entry.size = 0;
        }
        for (const StagedFile& file : staged) {
            // An archive stands for the whole set but marks no row as provided; refresh_ready
            // counts it as complete instead.
            if (file.archive) {
                continue;
            }
            for (Entry& entry : entries) {
                if (entry.id == file.spec.id) {
                    entry.provided = true;
                    // If two staged files share an id, the later one's size is the one kept.
                    entry.size = file.size;
                }
            }
        }
    }

    void refresh_ready() {
        // With any archive staged, every entry counts as present, so the selection is complete.
        const bool archived = std::ranges::any_of(staged, &StagedFile::archive);
        // No archive and no entries means there is nothing to require; the status is left as it
        // is.
        if (!archived && entries.empty()) {
            message.clear();
            return;
        }
        const std::size_t present =
            archived ? entries.size() : static_cast<std::size_t>(std::ranges::count_if(entries, &Entry::provided));
        if (present == entries.size()) {
            // A complete selection becomes ready, but an accepted one stays accepted. A rejected
            // one becomes ready again, which lets validate_if_ready run once more.
            status = status == Status::accepted ? Status::accepted : Status::ready;
            message.clear();
        } else if (present > 0) {
            message = "Still needed: ";
            bool first = true;
            for (const Entry& entry : entries) {
                if (!entry.provided) {
                    message += (first ? "" : ", ") + entry.file_name;
                    first = false;
                }
            }
        } else {
            message.clear();
        }
    }

    // Deletes the staging directory and the copies in it, but never adopted files, which lie
    // outside it. apply_staged_to_entries, run with nothing staged, marks every row as not
    // provided.
    void reset() {
        if (!staging.empty()) {
            removeQuietly(staging);
            staging.clear();
        }
        staged.clear();
        validated = false;
        status = Status::waiting;
        message.clear();
        progress = 0;
        apply_staged_to_entries();
    }

    // The whole selection replaced by one file (or archive).
    bool replace_with(const FileSpec& spec, const fs::path& path, bool archive, std::string& error) {
        // reset runs before ensure_staging, so the replacement lands in a new directory with a new
        // suffix.
        reset();
        if (!ensure_staging()) {
            error = message;
            return false;
        }
        return place_file(spec, path, archive, error);
    }
};

Session::Session(Config config, SessionOptions options, Validator validator) : impl_(std::make_unique<Impl>()) {
    impl_->config = std::move(config);
    impl_->options = std::move(options);
    impl_->validator = std::move(validator);
    // One entry per spec, in config order, none of them provided; the number of entries never
    // changes afterwards.
    for (const FileSpec& spec : impl_->config.files) {
        impl_->entries.push_back({spec.id, spec.file_name, spec.label, false, 0});
    }
}

Session::~Session() {
    // Only the private staging directory is removed; adopted files are left where they are.
    if (!impl_->staging.empty()) {
        removeQuietly(impl_->staging);
    }
}

bool Session::add_selected(const std::vector<fs::path>& paths, std::string& error) {
    Impl& s = *impl_;
    error.clear();
    if (paths.empty()) {
        error = "no files were selected";
        return false;
    }
    // Staging is created before any path is looked at. A per-file selection that is then wholly
    // refused therefore leaves an empty directory until reset or destruction.
    if (!s.ensure_staging()) {
        error = s.message;
        return false;
    }
    if (s.singleFileScreen()) {
        if (paths.size() != 1) {
            error = "choose a single file or folder";
            return false;
        }
        if (!s.replace_with(s.config.files.front(), paths.front(), false, error)) {
            return false;
        }
        s.apply_staged_to_entries();
        s.refresh_ready();
        return true;
    }
    // When archives are accepted, a single name ending in ".zip" is taken as the archive, ahead of
    // any spec that names that file. It replaces the whole selection under a spec with the id
    // "archive".
    if (const std::string name = paths.front().filename().string();
        paths.size() == 1 && s.config.accept_archive && isArchiveName(name)) {
        if (!s.replace_with({"archive", name, name}, paths.front(), true, error)) {
            return false;
        }
        // Set directly, without refresh_ready; nothing here looks inside the archive, which is
        // left to the validator.
        s.status = Status::ready;
        s.message.clear();
        return true;
    }
    std::size_t placed = 0;
    for (const fs::path& path : paths) {
        const std::string name = path.filename().string();
        // Matching is by the chosen file's name alone, exact and case-sensitive.
        const auto spec = std::ranges::find(s.config.files, name, &FileSpec::file_name);
        if (spec == s.config.files.end()) {
            // Only the first problem is kept in error; the rest of the selection is still tried.
            if (error.empty()) {
                error = "the selection contains a file that is not part of the set: " + name;
            }
            continue;
        }
        const bool alreadyStaged = std::ranges::any_of(
            s.staged, [&](const StagedFile& file) { return !file.archive && file.spec.id == spec->id; });
        // A spec already filled keeps its first file: choosing it again neither replaces it nor
        // reports it.
        if (alreadyStaged) {
            continue;
        }
        if (std::string reason; s.place_file(*spec, path, false, reason)) {
            ++placed;
        } else if (error.empty()) {
            error = reason;
        }
    }
    s.apply_staged_to_entries();
    // A batch with no problem drops the text of an earlier attempt before refresh_ready writes the
    // current one.
    if (placed > 0 && error.empty()) {
        s.message.clear();
    }
    s.refresh_ready();
    // An incomplete selection with no other error reports what is still needed, so the result can
    // be true with a non-empty error. Choosing only a, out of a and b, returns true with "Still
    // needed: b".
    if (error.empty() && s.status != Status::ready && s.status != Status::accepted) {
        error = s.message;
    }
    return placed > 0;
}

void Session::reset() { impl_->reset(); }

void Session::validate_if_ready() {
    Impl& s = *impl_;
    // Runs only from ready and only once per selection; a screen with no entries and nothing
    // staged has nothing to validate.
    if (s.status != Status::ready || s.validated || (s.entries.empty() && s.staged.empty())) {
        return;
    }
    s.validated = true;
    // Without a validator, the message is left as it was.
    if (!s.validator) {
        s.status = Status::accepted;
        return;
    }
    std::string verdict = s.validator(s.staged);
    if (verdict.empty()) {
        s.status = Status::accepted;
        s.message = s.config.accepted_message;
    } else {
        s.status = Status::rejected;
        s.message = std::move(verdict);
        // Cleared again after a rejection, so that once refresh_ready sets the status back to
        // ready, the new selection is validated.
        s.validated = false;
    }
}

void Session::discard_stale_staging(const fs::path& root) {
    std::error_code failure;
    // A root that is missing or cannot be read is not an error: nothing is removed.
    fs::directory_iterator entries(root, failure);
    if (failure) {
        return;
    }
    for (const fs::directory_entry& entry : entries) {
        // Every direct child whose name starts with "setup-" is removed, file or directory, so
        // anything else under the root with that prefix goes too.
        if (entry.path().filename().string().starts_with(kStagingPrefix)) {
            removeQuietly(entry.path());
        }
    }
}

const Config& Session::config() const { return impl_->config; }
const std::vector<Entry>& Session::entries() const { return impl_->entries; }
Status Session::status() const { return impl_->status; }
const std::string& Session::message() const { return impl_->message; }
double Session::progress() const { return impl_->progress; }
// For example, 1.5 is stored as 1 and -0.2 as 0.
void Session::set_progress(double progress) { impl_->progress = std::clamp(progress, 0.0, 1.0); }
const fs::path& Session::staging_directory() const { return impl_->staging; }

}  // namespace setup_ui
