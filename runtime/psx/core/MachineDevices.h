#pragma once

namespace psx::cd {

class Cd;

}
class Hle;
namespace psx::hle {
class PlatformHle;
}
namespace psx::core {
class Sio0;
}
namespace psx::audio {
class SpuDevice;
}
namespace psx::audio {
class XaStream;
}
namespace psx::cd {
class CdController;
class Disc;
}  // namespace psx::cd
namespace psx::frame {
class Timing;
}
namespace psx::movie {
class MdecDevice;
}
namespace psx::present {
class DisplayPresenter;
}
namespace psx::render {
class RenderDevice;
}

namespace psx::core {

// The devices a Core drives, lent by the machine that owns them when it wires
// its members. A Core that runs alone (tests of the CPU, the GTE, the GPU
// model) has none: no interrupts, no device registers, NTSC time.
struct MachineDevices {
    psx::frame::Timing* timing = nullptr;
    Hle* hle = nullptr;
    psx::hle::PlatformHle* platformHle = nullptr;
    psx::cd::CdController* cdController = nullptr;
    // The native CD library's running state, the XA stream its reads start
    // and stop and the disc whose files it finds.
    psx::cd::Cd* cd = nullptr;
    psx::audio::XaStream* xaStream = nullptr;
    psx::cd::Disc* disc = nullptr;
    Sio0* sio0 = nullptr;
    psx::audio::SpuDevice* spu = nullptr;
    psx::movie::MdecDevice* mdec = nullptr;
    psx::present::DisplayPresenter* displayPresenter = nullptr;
    // Where a refused drawing list latches its fault.
    psx::render::RenderDevice* renderDevice = nullptr;

    // All of them are lent together, or none.
    bool attached() const { return timing != nullptr; }
};

}  // namespace psx::core
