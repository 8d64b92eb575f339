#pragma once

#include "psx/core/GuestAddressRange.h"
#include "psx/game/HostIdentity.h"
#include "psx/input/PadDelivery.h"

class Core;

namespace psx::audio {
class AudioProcessor;
}
namespace psx::cd {
struct StockReadLanding;
}

namespace psx::game {

// The interface a title implements; the title runtime's issue adds its
// operations in their fixed order.
class GameRuntime {
public:
    virtual ~GameRuntime() = default;

    // The physical RAM window into which the title loads code modules; empty: none.
    virtual GuestAddressRange guestCodeModuleWindow() const { return {}; }
    // Writes one pad frame's controller records where the title's guest reads them.
    virtual void deliverPad(Core&, const psx::input::PadDelivery&) {}
    // How many controller ports the title reads.
    virtual int padPorts() const { return 1; }
    // A native CdRead landed {lba, sectors, guest address, bytes} in guest RAM.
    virtual void stockCdReadLanded(Core&, const psx::cd::StockReadLanding&) {}

    // The title's processor of each field's audio, or none.
    virtual psx::audio::AudioProcessor* audio(Core&) const { return nullptr; }
    // The title's input phase for phase-keyed pad recordings; -1 for none.
    virtual int inputPhase(Core&) const { return -1; }
    virtual const HostIdentity* hostIdentity() const { return nullptr; }
};

}  // namespace psx::game
