#pragma once

namespace psx::debug {

// The player's bug report. The bug-report work fills it in; until then it
// only remembers that a report was asked for.
class BugReportSession {
public:
    void request() { requested = true; }

    bool requested = false;
};

}  // namespace psx::debug
