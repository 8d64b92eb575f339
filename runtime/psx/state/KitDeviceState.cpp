#include "psx/state/KitDeviceState.h"

#include <cstdlib>

#include "kit/mdec/mdec.h"
#include "kit/spu/spu.h"
#include "psx/audio/SpuDevice.h"
#include "psx/core/Core.h"
#include "psx/movie/MdecDevice.h"

namespace psx::state {
namespace {

using StateRoutine = int (*)(KitStateStream* stream, int load, int dataOnly);

// Makes the machine's device state the kit's current one; the SPU also
// learns which machine its calls back reach.
StateRoutine bindDevice(Core& core, KitDevice device) {
    if (device == KitDevice::spu) {
        core.devices.spu->bind(core);
        return &SPU_StateAction;
    }
    core.devices.mdec->bind();
    return &MDEC_StateAction;
}

}  // namespace

const char* deviceName(KitDevice device) { return device == KitDevice::spu ? "SPU" : "MDEC"; }

bool KitDeviceState::save(Core& core, KitDevice device, std::string& error) {
    error.clear();
    const StateRoutine routine = bindDevice(core, device);
    clear();
    if (routine(&stream_, 0, 0) == 0) {
        error = std::string("Kit ") + deviceName(device) + "_StateAction refused to save";
        return false;
    }
    if (stream_.length == 0) {
        error = std::string("Kit ") + deviceName(device) + "_StateAction wrote 0 bytes";
        return false;
    }
    return true;
}

bool KitDeviceState::load(Core& core, KitDevice device, std::span<const std::uint8_t> bytes, std::string& error) {
    error.clear();
    if (bytes.empty()) {
        error = std::string("Kit ") + deviceName(device) + " section is empty";
        return false;
    }
    const StateRoutine routine = bindDevice(core, device);
    // A load only reads through the stream's data.
    KitStateStream input{const_cast<std::uint8_t*>(bytes.data()), bytes.size(), bytes.size(), 0};
    if (routine(&input, 1, 0) == 0) {
        error = std::string("Kit ") + deviceName(device) + "_StateAction could not read its section (" +
                std::to_string(bytes.size()) + " bytes offered)";
        return false;
    }
    return true;
}

std::vector<std::uint8_t> KitDeviceState::bytesOut() const {
    if (stream_.data == nullptr) {
        return {};
    }
    return {stream_.data, stream_.data + stream_.length};
}

void KitDeviceState::clear() {
    std::free(stream_.data);
    stream_ = {};
}

}  // namespace psx::state

// The system saves each device on its own and never calls the kit's
// whole-machine entry points, but the kit links against this.
extern "C" int StateAction(KitStateStream* stream, int load, int data_only) {
    const int spu = SPU_StateAction(stream, load, data_only);
    const int mdec = MDEC_StateAction(stream, load, data_only);
    return spu != 0 && mdec != 0 ? 1 : 0;
}
