#pragma once

class Core;

namespace psx::frame {
class Timing;
}

namespace psx::cd {

class CdController;

// While the outermost hold lives, the CD controller announces no owed read
// completion; when it ends, the controller is serviced at once. Nested holds
// do nothing. The HLE interrupt poll holds one while it runs guest callbacks.
class OwedCompletionHold {
public:
    explicit OwedCompletionHold(Core& core);
    ~OwedCompletionHold();
    OwedCompletionHold(const OwedCompletionHold&) = delete;
    OwedCompletionHold& operator=(const OwedCompletionHold&) = delete;

private:
    // Both null when this hold is a nested one or the machine lent no devices.
    CdController* controller_ = nullptr;
    psx::frame::Timing* timing_ = nullptr;
};

}  // namespace psx::cd
