#pragma once

namespace psx::cd {

class Cd;

}
class Core;
namespace psx::core {
class DmaCallbackRegistry;
}
class Memcard;

namespace psx::hle {

// What the BIOS serves its calls with beyond its own tables, lent by the
// machine that owns them when it wires its members: the Core whose memory it
// touches, the card that answers the file calls, the registry of DMA
// callbacks installed directly and the CD library state whose bound library
// the interrupt poll lets deliver.
struct BiosDevices {
    Core* core = nullptr;
    Memcard* memcard = nullptr;
    psx::core::DmaCallbackRegistry* dmaCallbacks = nullptr;
    const psx::cd::Cd* cd = nullptr;
};

}  // namespace psx::hle
