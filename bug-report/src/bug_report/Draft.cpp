/*
 * Draft keeps each unfinished bug report in a directory of its own: the name comes from a UTC
 * timestamp and the ".draft" suffix, and the directory holds an empty marker file. The report's
 * fields build up in memory in State. Commit writes them out as two files, renames the directory
 * to a name made from the timestamp and a slug of the summary, and then deletes the marker. Only
 * directories that still have both the suffix and the marker count as drafts, so discard and
 * pruneAbandoned leave committed reports alone. Each failing step puts a sentence naming the path
 * and the system's reason into the caller's `error`.
 */
#include "bug_report/Draft.h"

#include <fcntl.h>
#include <unistd.h>

#include <fmt/chrono.h>
#include <fmt/format.h>

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <system_error>

#include "bug_report/ReportFiles.h"

namespace bug_report {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kDraftSuffix = ".draft";
constexpr std::string_view kMarkerName = ".bug-report-draft";
// A slug stops growing at the first letter or digit that takes it to this
// length, so it ends with this many characters or one more.
constexpr std::size_t kSlugLength = 48;

// duration_cast rounds toward zero, so microseconds are dropped and the stamp and the "created"
// text show the same whole second.
std::tm utc(Draft::Time created) {
    const std::time_t seconds = std::chrono::duration_cast<std::chrono::seconds>(created.time_since_epoch()).count();
    std::tm broken_down{};
    gmtime_r(&seconds, &broken_down);
    return broken_down;
}

// The n-th name of a series: base+suffix first, then base-2+suffix and on.
fs::path numbered(const fs::path& parent, std::string_view base, std::string_view suffix, int n) {
    std::string name(base);
    // The first name carries no number. With base "x", suffix ".draft" and n = 3 the name is
    // "x-3.draft".
    if (n > 1) {
        name += fmt::format("-{}", n);
    }
    name += suffix;
    return parent / name;
}

// The first name of the series at which nothing exists, a dangling link
// included. An entry that cannot be examined counts as free: the operation
// that uses the name reports the cause.
fs::path freshPath(const fs::path& parent, std::string_view base, std::string_view suffix) {
    // The loop has no upper bound and stops at the first free name.
    for (int n = 1;; ++n) {
        fs::path candidate = numbered(parent, base, suffix, n);
        std::error_code error;
        if (!fs::exists(fs::symlink_status(candidate, error))) {
            return candidate;
        }
    }
}

std::string systemFailure(std::string_view what, const fs::path& path, const std::error_code& cause) {
    return fmt::format("{} {}: {}", what, path.string(), cause.message());
}

// Creates the first free directory of the series. Creation is the test, so
// two processes opening drafts in the same second never share one: a name
// taken between our look and our creation is passed over.
std::optional<fs::path> createFreshDirectory(const fs::path& parent, std::string_view base, std::string_view suffix,
                                             std::string& error) {
    for (int n = 1;; ++n) {
        fs::path candidate = numbered(parent, base, suffix, n);
        std::error_code cause;
        // An existing directory makes create_directory return false with no error code, and a
        // non-directory gives file_exists; in both cases the loop moves on to the next number.
        if (fs::create_directory(candidate, cause)) {
            return candidate;
        }
        if (cause && cause != std::errc::file_exists) {
            error = systemFailure("cannot create", candidate, cause);
            return std::nullopt;
        }
    }
}

// The whole file or a sentence naming the system's reason: a full disk is
// told as such, not left to earlier lines of the log.
bool writeFile(const fs::path& path, std::string_view bytes, std::string& error) {
    constexpr mode_t kReadableByAll = 0666;  // less the umask, as any new file
    // O_TRUNC makes a second write to the same path replace the file instead of adding to it.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, kReadableByAll);
    bool written = fd >= 0;
    // A partial write carries on from `done`, and EINTR retries without moving forward.
    for (std::size_t done = 0; written && done < bytes.size();) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        written = n > 0;
        done += written ? static_cast<std::size_t>(n) : 0;
    }
    // errno is saved before close, so a later system call cannot overwrite the write's reason.
    int cause = written ? 0 : errno;
    // Close runs even after a failed write, but its error is reported only when the write
    // succeeded, so the first cause is the one kept.
    if (fd >= 0 && ::close(fd) != 0 && written) {
        written = false;
        cause = errno;
    }
    if (!written) {
        error = systemFailure("cannot write", path, std::error_code(cause, std::generic_category()));
        return false;
    }
    return true;
}

bool isDraftDirectory(const fs::path& directory) {
    const std::string name = directory.filename().string();
    std::error_code error;
    // The name must be longer than the suffix, so a directory named just ".draft" does not count.
    // A check that fails counts as "not a draft", so nothing is removed.
    return name.size() > kDraftSuffix.size() && name.ends_with(kDraftSuffix) &&
           fs::is_regular_file(directory / kMarkerName, error);
}

// A summary made only of spaces, tabs or newlines counts as empty.
bool hasContent(std::string_view summary) { return summary.find_first_not_of(" \t\n\r") != std::string_view::npos; }

bool isAsciiAlphanumeric(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// Runs of ASCII letters and digits in lower case joined by single hyphens.
std::string slugOf(std::string_view summary) {
    std::string slug;
    bool gap = false;
    for (const char c : summary) {
        if (!isAsciiAlphanumeric(c)) {
            gap = true;
            continue;
        }
        if (gap && !slug.empty()) {
            slug += '-';
        }
        gap = false;
        slug += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
        if (slug.size() >= kSlugLength) {
            break;
        }
    }
    // A summary with no ASCII letters or digits still gives a usable name.
    return slug.empty() ? "report" : slug;
}

}  // namespace

// The steps run in order: the root, the stamp, a directory with a unique name, then the marker.
// State goes into a Draft only after all of them succeed, so a failure leaves no Draft behind to
// clean up.
std::optional<Draft> Draft::open(const fs::path& root, std::string_view application, Time created, std::string& error) {
    std::error_code cause;
    fs::create_directories(root, cause);
    if (cause) {
        error = systemFailure("cannot create", root, cause);
        return std::nullopt;
    }
    const std::tm time = utc(created);
    auto state = std::make_unique<State>();
    state->stamp = fmt::format("{:%Y%m%d-%H%M%S}", time);
    // Two drafts opened in the same second get "<stamp>.draft" and "<stamp>-2.draft".
    std::optional<fs::path> directory = createFreshDirectory(root, state->stamp, kDraftSuffix, error);
    if (!directory) {
        return std::nullopt;
    }
    if (!writeFile(*directory / kMarkerName, {}, error)) {
        // If the marker fails, the new unmarked directory is removed, so none is left behind.
        fs::remove_all(*directory, cause);
        return std::nullopt;
    }
    state->directory = std::move(*directory);
    state->report.application = application;
    state->report.created = fmt::format("{:%Y-%m-%dT%H:%M:%SZ}", time);
    return Draft(std::move(state));
}

// An error opening or stepping through the root ends the scan without a report. Each directory
// with the suffix and the marker is removed, whatever process made it.
void Draft::pruneAbandoned(const fs::path& root) {
    std::error_code error;
    for (fs::directory_iterator entry(root, error), end; !error && entry != end; entry.increment(error)) {
        std::error_code ignored;
        if (entry->is_directory(ignored) && isDraftDirectory(entry->path())) {
            fs::remove_all(entry->path(), ignored);
        }
    }
}

Draft& Draft::operator=(Draft&& other) noexcept {
    if (this != &other) {
        // This draft's own directory is removed before it takes the other's state. The moved-from
        // unique_ptr is left null, so the other's destructor does nothing.
        discard();
        state_ = std::move(other.state_);
    }
    return *this;
}

std::optional<fs::path> Draft::pathFor(std::string_view name, std::string& error) const {
    // Names such as "logs/a.txt", "..\\x" or "." are refused, so every attachment sits directly
    // inside the draft directory.
    if (name.empty() || name == "." || name == ".." || name.find_first_of("/\\") != std::string_view::npos) {
        error = fmt::format("attachment name must be one plain file name: '{}'", name);
        return std::nullopt;
    }
    if (name == kReadmeName || name == kReportJsonName || name == kMarkerName) {
        error = fmt::format("attachment name is reserved for the report itself: {}", name);
        return std::nullopt;
    }
    return state_->directory / name;
}

bool Draft::attach(std::string_view name, AttachmentRole role, std::string_view label, std::string& error) {
    const std::optional<fs::path> path = pathFor(name, error);
    if (!path) {
        return false;
    }
    std::vector<Attachment>& attachments = state_->report.attachments;
    // Names already registered are refused by comparing with each attachment's file name.
    if (std::any_of(attachments.begin(), attachments.end(), [&](const Attachment& a) { return a.file == name; })) {
        error = fmt::format("already attached: {}", name);
        return false;
    }
    std::error_code cause;
    // The file has to exist already; attach only records it.
    if (!fs::is_regular_file(*path, cause)) {
        error = "attachment was not written: " + path->string();
        return false;
    }
    attachments.push_back({std::string(name), role, std::string(label)});
    return true;
}

void Draft::addFact(std::string_view name, std::string_view value) {
    state_->report.facts.push_back({std::string(name), std::string(value)});
}

void Draft::setReproduction(Reproduction reproduction) { state_->report.reproduction = std::move(reproduction); }

// If a write fails before the rename, the draft stays open and marked under its ".draft" name. The
// summary and description are already stored in the report, so a later commit can try again.
std::optional<fs::path> Draft::commit(const PlayerText& text, std::string& error) {
    if (!isOpen()) {
        error = "this draft was already committed or discarded";
        return std::nullopt;
    }
    if (!hasContent(text.summary)) {
        error = "write a one-line summary first";
        return std::nullopt;
    }
    Report& report = state_->report;
    report.summary = text.summary;
    report.description = text.description;
    if (!writeFile(state_->directory / kReportJsonName, toJson(report), error) ||
        !writeFile(state_->directory / kReadmeName, toMarkdown(report), error)) {
        return std::nullopt;
    }
    // The parent is the report root. The suffix is empty, so a clash with an earlier report of the
    // same second and summary gets "-2", "-3" and so on.
    const fs::path target = freshPath(state_->directory.parent_path(), state_->stamp + "-" + slugOf(text.summary), "");
    std::error_code cause;
    fs::rename(state_->directory, target, cause);
    if (cause) {
        error = systemFailure("cannot move the report to", target, cause);
        return std::nullopt;
    }
    // The marker is removed only after the rename. After that the draft closes, so its destructor
    // leaves the committed directory alone.
    fs::remove(target / kMarkerName, cause);
    state_.reset();
    return target;
}

void Draft::discard() {
    if (!isOpen()) {
        return;
    }
    // The directory is removed only while it still has the draft suffix and the marker.
    if (isDraftDirectory(state_->directory)) {
        std::error_code ignored;
        fs::remove_all(state_->directory, ignored);
    }
    state_.reset();
}

}  // namespace bug_report
