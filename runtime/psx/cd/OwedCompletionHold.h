#pragma once

class Core;
class Game;

namespace psx::cd {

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
    Game* game_;  // null when this hold is a nested one or the machine has no Game
};

}  // namespace psx::cd
