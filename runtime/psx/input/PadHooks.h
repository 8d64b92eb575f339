#pragma once

#include <cstdint>

namespace psx::input {

// What the machine around the pad service hears of it: the probes watching
// each serviced pad frame, and the hotkeys that drive the debug tools and the
// bug report.
class PadHooks {
public:
    virtual ~PadHooks() = default;

    // `padFrame`: the index of the pad frame just serviced.
    virtual void padFrameServiced(std::uint32_t padFrame) = 0;
    virtual void togglePause() = 0;
    virtual void stepOneFrame() = 0;
    virtual void requestBugReport() = 0;
};

}  // namespace psx::input
