#include "psx/state/kit_sections.h"

#include <vector>

#include "psx/game/Game.h"
#include "psx/state/KitDeviceState.h"

namespace psx::state {

bool writeKitSpuSection(Game& game, psx::platform::BlobWriter& writer, std::string& error) {
    KitDeviceState state;
    if (!state.save(game.core, KitDevice::spu, error)) {
        return false;
    }
    writer.u8(kKitSpuLayout);
    writer.blob(state.bytesOut());
    game.spuDevice.saveField(writer);
    return true;
}

bool readKitSpuSection(Game& game, psx::platform::BlobReader& reader, std::string& error) {
    if (!reader.expectLayout("kit.spu", kKitSpuLayout, error)) {
        return false;
    }
    const std::vector<std::uint8_t> bytes = reader.blob();
    if (!reader.decoded("kit.spu", error)) {
        return false;
    }
    KitDeviceState state;
    if (!state.load(game.core, KitDevice::spu, bytes, error)) {
        return false;
    }
    return game.spuDevice.loadField(reader, error);
}

bool writeKitMdecSection(Game& game, psx::platform::BlobWriter& writer, std::string& error) {
    KitDeviceState state;
    if (!state.save(game.core, KitDevice::mdec, error)) {
        return false;
    }
    writer.bytes(state.bytesOut());
    return true;
}

bool readKitMdecSection(Game& game, psx::platform::BlobReader& reader, std::string& error) {
    std::vector<std::uint8_t> bytes(reader.remaining());
    reader.bytes(bytes);
    KitDeviceState state;
    return state.load(game.core, KitDevice::mdec, bytes, error);
}

}  // namespace psx::state
