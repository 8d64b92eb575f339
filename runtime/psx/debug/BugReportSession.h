#pragma once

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

    bool requested = false;
};

}  // namespace psx::debug
