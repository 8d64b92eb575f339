#pragma once

#include <string>

namespace psx::cd {

class Cd;

}
class Core;
class Hle;
class Memcard;
class Pad;
namespace psx::core {
class Sio0;
}
namespace psx::audio {
class SpuDevice;
}
namespace psx::cd {
class CdController;
}
namespace psx::frame {
class FramePresenter;
class Timing;
}  // namespace psx::frame
namespace psx::host {
struct TitleIdentity;
}
namespace psx::render {
class RenderState;
}

namespace psx::state {

// The parts of one machine a state image covers, lent by the machine that
// owns them when it wires its members; the title's runtime is the Core's.
struct MachineParts {
    Core& core;
    psx::frame::Timing& timing;
    psx::cd::Cd& cd;
    psx::cd::CdController& cdController;
    Hle& hle;
    psx::core::Sio0& sio0;
    Pad& pad;
    Memcard& memcard;
    psx::audio::SpuDevice& spuDevice;
    psx::frame::FramePresenter& framePresenter;
    psx::render::RenderState& renderState;
    // The title the machine booted; null before boot.
    const psx::host::TitleIdentity* const& title;
    // The SHA-256 of the executable it booted, lower-case hexadecimal; empty before boot.
    const std::string& executableSha256;
};

}  // namespace psx::state
