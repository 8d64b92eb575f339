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
    psx::platform::Watchdog::resume();
}

// RAM snapshots are scheduled by the debug tools, which have none yet.
void FieldTurn::endField(Core& core, std::uint32_t /*frame*/) const { core.game->dbgServer.service(core); }

}  // namespace psx::frame
