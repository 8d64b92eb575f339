/*
 * Gives OwnerReason and HeldCause values the short names that logs and journal lines print; either
 * function returns "?" for a value outside its enum.
 */
#include "psx/present/owners/OwnerFinding.h"

namespace psx::present {

const char* ownerReasonName(OwnerReason reason) {
    switch (reason) {
        case OwnerReason::Moving:
            return "Moving";
        case OwnerReason::Port:
            return "Port";
        case OwnerReason::ReplayRefused:
            return "ReplayRefused";
        case OwnerReason::IntervalHeld:
            return "IntervalHeld";
    }
    return "?";
}

const char* heldCauseName(HeldCause cause) {
    switch (cause) {
        case HeldCause::none:
            // An empty name lets callers print a reason alone, such as "Moving", and add "/" plus
            // the cause only when one is set.
            return "";
        case HeldCause::cut:
            return "cut";
        case HeldCause::stale_shown:
            return "stale-shown";
        case HeldCause::no_previous:
            return "no-previous";
        case HeldCause::chain_break:
            return "chain-break";
        case HeldCause::not_replayed:
            return "not-replayed";
    }
    return "?";
}

}  // namespace psx::present
