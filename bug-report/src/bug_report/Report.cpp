/*
 * Turns attachment roles into the names both report texts use, and decides which roles are shown
 * as pictures.
 */
#include "bug_report/Report.h"

namespace bug_report {

std::string_view roleName(AttachmentRole role) {
    switch (role) {
        case AttachmentRole::Screenshot:
            return "screenshot";
        case AttachmentRole::Reference:
            return "reference";
        case AttachmentRole::Reproduction:
            return "reproduction";
        // Any value outside the named roles reads as "context".
        default:
            return "context";
    }
}

bool isPicture(AttachmentRole role) { return role == AttachmentRole::Screenshot || role == AttachmentRole::Reference; }

}  // namespace bug_report
