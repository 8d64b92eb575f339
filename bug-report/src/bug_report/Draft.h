#pragma once

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "bug_report/Report.h"

namespace bug_report {

// One bug report being put together in a directory of its own under a
// report root, named <stamp>[-N].draft and marked as unfinished. The caller
// writes each attachment at pathFor(name) and registers it with attach;
// commit writes "report.json" and "README.md" and renames the directory to
// <stamp>-<slug of the summary>[-N]. A draft never committed is removed when
// destroyed, or by pruneAbandoned on a later run after a crash.
//
// Nothing here logs or throws: every operation that can fail returns false
// or an empty optional and replaces `error` with a sentence naming the
// cause. pathFor, attach, addFact, setReproduction, report and directory
// require an open draft.
class Draft {
public:
    using Time = std::chrono::sys_time<std::chrono::microseconds>;

    static std::optional<Draft> open(const std::filesystem::path& root, std::string_view application, Time created,
                                     std::string& error);
    // Removes the draft directories a dead process left under the root;
    // committed reports and everything else stay.
    static void pruneAbandoned(const std::filesystem::path& root);

    Draft(Draft&& other) noexcept = default;
    // Discards this draft's own directory first.
    Draft& operator=(Draft&& other) noexcept;
    Draft(const Draft&) = delete;
    Draft& operator=(const Draft&) = delete;
    ~Draft() { discard(); }

    bool isOpen() const { return state_ != nullptr; }
    const std::filesystem::path& directory() const { return state_->directory; }
    const Report& report() const { return state_->report; }

    // Where to write the attachment of that name: one plain file name, not
    // one of the report's own files.
    std::optional<std::filesystem::path> pathFor(std::string_view name, std::string& error) const;
    // Registers a file already written at pathFor(name).
    bool attach(std::string_view name, AttachmentRole role, std::string_view label, std::string& error);
    void addFact(std::string_view name, std::string_view value);
    void setReproduction(Reproduction reproduction);

    // The committed report directory; on a refusal the draft stays open and
    // can be committed again.
    std::optional<std::filesystem::path> commit(const PlayerText& text, std::string& error);
    // Removes the draft directory (while it is still marked) and closes.
    void discard();

private:
    struct State {
        std::filesystem::path directory;
        std::string stamp;  // UTC, %Y%m%d-%H%M%S
        Report report;
    };

    explicit Draft(std::unique_ptr<State> state) : state_(std::move(state)) {}

    std::unique_ptr<State> state_;
};

}  // namespace bug_report
