#pragma once

#include "psx/frame/FrameLoopShell.h"

namespace psx::config {
struct Config;
}
namespace psx::render {
class RenderDevice;
}
namespace psx::input {
class HostInput;
}

namespace psx::host {

class RunBudget;

// What every session of the process shares, lent by the process objects.
struct SessionServices {
    const psx::config::Config* config = nullptr;
    psx::render::RenderDevice* device = nullptr;
    psx::input::HostInput* input = nullptr;
    bool* quitRequested = nullptr;
    RunBudget* budget = nullptr;
    psx::frame::FrameLoopShell shell;
    // The configured save state is still to be applied by the first main-window boot.
    bool applyConfiguredState = true;
};

}  // namespace psx::host
