/*
 * Counts resumable guest calls as they complete. Each call that took two or more host turns is
 * logged with the running totals, and log prints a run-end summary in one of three forms: nothing
 * completed, nothing resumed, or some calls resumed.
 */
#include "cpu/GuestCallCensus.h"

#include <algorithm>

#include "cpu/log_channels.h"
#include "keplin/log.h"

namespace psx::cpu {

void GuestCallCensus::recordCompleted(std::uint32_t entry, std::uint32_t returnAddress, std::uint32_t turns,
                                      std::uint64_t cycles) {
    ++completed;
    // A call that finished within one turn adds only to completed.
    if (turns < 2) {
        return;
    }
    ++resumed;
    resumedCycles += cycles;
    // deepest only ever grows; resumedCycles sums the cycles of resumed calls alone.
    deepest = std::max(deepest, turns);
    keplin::info(channel::kGuestCall,
                 "guest call 0x{:08X} to return address 0x{:08X} outlived one host turn: {} turn(s), {} guest cycles. "
                 "Denominator so far: {} of {} completed guest call(s) needed a resume; deepest {} turn(s)",
                 entry, returnAddress, turns, cycles, resumed, completed, deepest);
}

void GuestCallCensus::log(std::string_view reason) const {
    if (completed == 0) {
        keplin::info(channel::kGuestCall,
                     "run-end ({}): NO resumable guest call completed, so this run measured nothing", reason);
    } else if (resumed == 0) {
        keplin::info(channel::kGuestCall,
                     "run-end ({}): {} resumable guest call(s) completed, 0 needed a resume - every call returned "
                     "inside the one display field its host turn allows",
                     reason, completed);
    } else {
        keplin::info(channel::kGuestCall,
                     "run-end ({}): {} resumable guest call(s) completed, {} needed a resume (deepest {} host turn(s), "
                     "{} guest cycles over those calls); the other {} finished inside one field",
                     reason, completed, resumed, deepest, resumedCycles, completed - resumed);
    }
}

}  // namespace psx::cpu
