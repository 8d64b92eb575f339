#pragma once

#include <cstdint>

namespace psx::present {

// Why a group of primitives, or an interval, was worth noting.
enum class OwnerReason : std::uint8_t {
    Moving = 0,         // a guest-written group changed
    Port = 1,           // a group written by DMA or GP0 port writes changed
    ReplayRefused = 2,  // the guest redraw refused a replay
    IntervalHeld = 3,   // the presenter held an interval
};

// Why the presenter held an interval.
enum class HeldCause : std::uint8_t {
    none = 0,
    cut = 1,
    stale_shown = 2,
    no_previous = 3,
    chain_break = 4,
    not_replayed = 5,
};

const char* ownerReasonName(OwnerReason reason);
// Empty for none.
const char* heldCauseName(HeldCause cause);

// One thing the ownership diagnostics noticed, about a group of primitives
// of one writer and ordering table, or about a guest address with no writer.
struct OwnerFinding {
    static constexpr std::uint16_t kNoTable = 0xFFFF;

    OwnerReason reason = OwnerReason::Moving;
    HeldCause cause = HeldCause::none;
    std::uint32_t writer = 0;        // writer id, 0 none
    std::uint32_t entry = 0;         // the guest address a writerless finding is about
    std::uint16_t table = kNoTable;  // ordering-table id
    std::uint32_t bucketMin = 0;     // bucket range the group came from; 0 and 0 when none
    std::uint32_t bucketMax = 0;
    std::uint32_t primitives = 0;  // the group's primitives in the newer record; 0 when it vanished
    std::uint32_t packet = 0;      // command address of the group's first primitive
    std::uint8_t command = 0;      // its GP0 command byte
};

}  // namespace psx::present
