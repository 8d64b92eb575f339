#pragma once

#include <functional>
#include <string>

#include "psx/input/CardSnapshot.h"

namespace psx::input {

// What the pad session is told once, on the first pad frame.
struct PadSessionConfig {
    std::string recordPath;  // ORVANTA_PAD_RECORD
    std::string replayPath;  // ORVANTA_PAD_REPLAY
    std::string resumePath;  // ORVANTA_PAD_RESUME
    bool windowShown = false;
    bool hostOnlyScreen = false;
    std::function<CardSnapshot()> cardSnapshot;  // may be empty
};

}  // namespace psx::input
