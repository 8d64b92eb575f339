#pragma once

#include <cstdint>

class Core;

namespace psx::present {
struct PresentNote;
}

namespace psx::debug {

// The player's bug report. The bug-report work fills it in; until then it
// only remembers that a report was asked for.
class BugReportSession {
public:
    void request() { requested = true; }
    // A shown picture; the report's on-screen screenshot will come from here.
    void presented(Core&, const psx::present::PresentNote&) {}
    // A guest frame's record was sealed under this number.
    void frameSealed(Core&, std::uint64_t /*record*/) {}
    // Captures a requested report between two fields.
    void atFieldBoundary(Core&) {}

    bool requested = false;
};

}  // namespace psx::debug
