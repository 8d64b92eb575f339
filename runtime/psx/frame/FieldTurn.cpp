#include "psx/frame/FieldTurn.h"

#include "keplin/fatal.h"
#include "psx/core/Core.h"
#include "psx/game/Game.h"
#include "psx/platform/Watchdog.h"

namespace psx::frame {

void FieldTurn::beginField(Core& core) const {
    if (core.game == nullptr) {
        keplin::fatal("field-turn", "the field turn has no bound Game; refusing to pump host services");
    }
    core.game->dbgServer.honourPause(core);
    core.game->bugReports.atFieldBoundary(core);
    core.game->gpuPerf.frameBegin();
    psx::platform::Watchdog::resume();
}

// A snapshot comes first, so it holds the field as it ended, before any
// debug command changes the machine.
void FieldTurn::endField(Core& core, std::uint32_t frame) const {
    core.game->gpuPerf.frameEnd();
    core.game->snapshotter.tick(core, frame);
    core.game->dbgServer.service(core);
}

}  // namespace psx::frame
