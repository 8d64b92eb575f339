#pragma once

#include <cstdint>
#include <span>

#include "psx/present/record/RecordEntry.h"

namespace psx::present {

// Where an ordering-table slot's entries begin.
struct SlotStart {
    OtSlot slot{};
    std::uint64_t entry = 0;
    bool defaultWalk = true;  // the table is walked in descending bucket order
    RecordDrawState state{};
};

// Where the walk left a named ordering table.
struct TableExit {
    std::uint16_t table = 0;
    std::uint64_t entry = 0;
    RecordDrawState state{};
};

// The entries [first, end) that came from one guest packet chain; end equals
// first while the run is open.
struct ChainRun {
    std::uint32_t link = 0;  // guest address of the chain's head
    std::uint64_t first = 0;
    std::uint64_t end = 0;
    RecordDrawState state{};
};

// A source record's chain run and the entries that take its place.
struct ChainSplice {
    ChainRun run{};
    std::span<const RecordEntry> entries{};
    std::uint64_t at = 0;  // written by FrameRecord::splice
};

}  // namespace psx::present
