#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "kit/common/state_stream.h"

class Core;

namespace psx::state {

// The kit's devices whose states a save state carries in the kit's own format.
enum class KitDevice : std::uint8_t {
    spu = 0,
    mdec = 1,
};

const char* deviceName(KitDevice device);

// One run of a kit device's state routine, with the buffer the kit grows
// while it saves; the buffer is freed on the next save, `clear` or destruction.
class KitDeviceState {
public:
    KitDeviceState() = default;
    ~KitDeviceState() { clear(); }
    KitDeviceState(const KitDeviceState&) = delete;
    KitDeviceState& operator=(const KitDeviceState&) = delete;

    // Saves the device of the core's machine; false with `error` when the kit
    // refuses or writes nothing.
    bool save(Core& core, KitDevice device, std::string& error);
    // Replaces the device's state with `bytes`; false with `error` when they
    // are empty or the kit refuses them, and then the device is as it was.
    bool load(Core& core, KitDevice device, std::span<const std::uint8_t> bytes, std::string& error);
    std::vector<std::uint8_t> bytesOut() const;
    void clear();

private:
    KitStateStream stream_{};
};

}  // namespace psx::state

// The kit's whole-machine save and load call this back: the SPU's state
// routine, then the MDEC's, both always; 1 only when both succeeded.
extern "C" int StateAction(KitStateStream* stream, int load, int data_only);
