#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace psx {

// Undo journal of the host-side writes made during a speculative redraw. A run
// is armed, every write is noted with the bytes it replaces, spans that must
// survive are kept, and rolling back restores everything else. Runs nest: a
// nested run's kept writes stay journalled so the enclosing run can still undo them.
class WriteRollback {
public:
    WriteRollback() = default;
    WriteRollback(const WriteRollback&) = delete;
    WriteRollback& operator=(const WriteRollback&) = delete;

    // Arms a new (possibly nested) run and returns its id.
    unsigned arm();
    // Undoes the newest run's writes that it does not keep, and ends the run.
    void rollBack();
    // Journals the bytes about to be overwritten; true when every run keeps them.
    bool note(unsigned char* bytes, unsigned length);
    // Whether run `run` (an index into the stack, 0 = oldest) keeps [begin, end).
    bool keeps(std::size_t run, const unsigned char* begin, const unsigned char* end);
    // Adds [begin, end) to the newest run's kept spans; nothing when no run is armed.
    void keep(const unsigned char* begin, const unsigned char* end);
    // The newest run keeps nothing, whatever spans it was given.
    void keepNothing();

    bool active() const { return !runs_.empty(); }
    unsigned currentRun() const { return currentId_; }

private:
    struct Entry {
        unsigned char* bytes;
        std::uint32_t length;
        std::size_t savedOffset;
    };
    struct Range {
        const unsigned char* begin;
        const unsigned char* end;
    };
    struct Run {
        std::size_t firstEntry;
        std::size_t savedSize;
        std::size_t firstKept;
        unsigned previousId;
        bool keeping;
        bool settled;
    };

    std::size_t keptEnd(std::size_t run) const;
    void settle(std::size_t run);
    void compactInto(const Run& finished, std::size_t finishedIndex);

    std::vector<Entry> entries_;
    std::vector<unsigned char> saved_;
    std::vector<Range> kept_;
    std::vector<Run> runs_;
    unsigned counter_ = 0;
    unsigned currentId_ = 0;
};

}  // namespace psx
