#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "cpu/ImageIdentity.h"
#include "psx/present/owners/GuestWriter.h"
#include "psx/present/owners/OwnerFinding.h"

class Core;

namespace psx::host {
struct TitleIdentity;
}

namespace psx::present {

// One (screen, reason, cause, writer) combination and how often it was seen.
struct OwnerRow {
    OwnerFinding finding;  // the one that opened the row; its bucket range widens with later ones
    WriterKind writerKind = WriterKind::guest;
    std::uint32_t block = 0;
    std::uint32_t function = 0;  // without a writer: the finding's entry
    std::uint32_t dispatched = 0;
    psx::cpu::ImageIdentity image;
    std::uint64_t revision = 0;
    std::uint64_t screen = 0;  // index into the journal's screens
    std::uint64_t intervals = 0;
    std::uint64_t intervalsLost = 0;
    std::uint64_t primitivesTotal = 0;
    std::uint32_t primitivesMax = 0;
    std::uint32_t fieldFirst = 0;
    std::uint32_t fieldLast = 0;
    std::uint64_t presentFirst = 0;
    std::uint64_t presentLast = 0;
};

// The ownership findings of a running title folded into rows per screen,
// written as JSON lines under the owners directory for offline analysis.
// Each row can carry the command that runs the guest-code pipeline tool on
// the function behind it. Rows and screens only grow; nothing is written at
// destruction.
class OwnerJournal {
public:
    static constexpr std::size_t kMaxRows = 4096;
    static constexpr std::size_t kMaxScreens = 256;

    struct Screen {
        std::uint64_t key = 0;
        std::string name;
    };

    // `title` is the title its machine runs, null before boot and in the
    // picker; the owner keeps it and reads it whenever a row is written.
    explicit OwnerJournal(const psx::host::TitleIdentity* const& title);

    // The title shows screen `key` now; leaving a screen with rows rewrites the file.
    void observeScreen(Core& core, std::uint64_t key);
    // `fence` is the presenter's presentation fence when the finding was made.
    void record(Core& core, const OwnerFinding& finding, bool lost, std::uint64_t fence);
    // Most intervals lost first, at most `limit` rows.
    std::string describe(std::uint64_t limit) const;
    void flush(Core& core) const;
    // One JSON line per row, the file replaced whole; false with the cause in `error`.
    bool writeJsonl(Core& core, const std::string& path, std::string& error) const;
    // Empty when the owners directory is switched off.
    std::string path() const;
    std::string rowJson(Core& core, const OwnerRow& row) const;
    // Empty when the row's code cannot be handed to the pipeline tool.
    std::string decompCommand(Core& core, const OwnerRow& row) const;

    const std::vector<OwnerRow>& rows() const { return rows_; }
    const std::vector<Screen>& screens() const { return screens_; }

private:
    bool matches(const OwnerRow& row, const OwnerRow& key) const;
    OwnerRow keyOf(Core& core, const OwnerFinding& finding) const;
    const Screen* screenAt(std::uint64_t index) const;

    const psx::host::TitleIdentity* const& title_;
    std::vector<OwnerRow> rows_;
    std::vector<Screen> screens_;
    std::size_t current_ = 0;
    bool screenObserved_ = false;
    bool rowLimitReported_ = false;
    std::string stamp_;  // local time of creation, %Y%m%d-%H%M%S: names the file
};

}  // namespace psx::present
