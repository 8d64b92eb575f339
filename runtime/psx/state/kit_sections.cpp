/*
 * Wraps the kit's SPU and MDEC device states in save-state sections through KitDeviceState. The
 * SPU section holds a layout byte, the kit bytes as a blob, then the SPU device's own field data;
 * the MDEC section is the kit bytes alone.
 */
#include "psx/state/kit_sections.h"

#include <vector>

#include "psx/audio/SpuDevice.h"
#include "psx/state/KitDeviceState.h"

namespace psx::state {

bool writeKitSpuSection(const MachineParts& machine, psx::platform::BlobWriter& writer, std::string& error) {
    KitDeviceState state;
    if (!state.save(machine.core, KitDevice::spu, error)) {
        return false;
    }
    writer.u8(kKitSpuLayout);
    writer.blob(state.bytesOut());
    machine.spuDevice.saveField(writer);
    return true;
}

bool readKitSpuSection(const MachineParts& machine, psx::platform::BlobReader& reader, std::string& error) {
    if (!reader.expectLayout("kit.spu", kKitSpuLayout, error)) {
        return false;
    }
    const std::vector<std::uint8_t> bytes = reader.blob();
    // The blob is checked before the kit state is loaded from it.
    if (!reader.decoded("kit.spu", error)) {
        return false;
    }
    KitDeviceState state;
    // The kit SPU state is applied before loadField runs, so if the field data then fails, the kit
    // state stays loaded.
    if (!state.load(machine.core, KitDevice::spu, bytes, error)) {
        return false;
    }
    return machine.spuDevice.loadField(reader, error);
}

bool writeKitMdecSection(const MachineParts& machine, psx::platform::BlobWriter& writer, std::string& error) {
    KitDeviceState state;
    if (!state.save(machine.core, KitDevice::mdec, error)) {
        return false;
    }
    // Written without a layout byte or length, since the reader takes every remaining byte.
    writer.bytes(state.bytesOut());
    return true;
}

bool readKitMdecSection(const MachineParts& machine, psx::platform::BlobReader& reader, std::string& error) {
    // Every byte left in the payload is taken as MDEC state, so nothing may follow it in this
    // section.
    std::vector<std::uint8_t> bytes(reader.remaining());
    reader.bytes(bytes);
    KitDeviceState state;
    return state.load(machine.core, KitDevice::mdec, bytes, error);
}

}  // namespace psx::state
