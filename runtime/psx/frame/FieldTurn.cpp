#include "psx/frame/FieldTurn.h"

#include "keplin/fatal.h"
#include "psx/core/Core.h"
#include "psx/debug/BugReportSession.h"
#include "psx/debug/DbgServer.h"
#include "psx/debug/GpuPerf.h"
#include "psx/debug/Snapshotter.h"
#include "psx/frame/FieldHost.h"
#include "psx/platform/Watchdog.h"

namespace psx::frame {

void FieldTurn::beginField(Core& core) const {
    if (core.fieldHost == nullptr) {
        keplin::fatal("field-turn", "the field turn has no bound Game; refusing to pump host services");
    }
    core.fieldHost->debugServer().honourPause(core);
    core.fieldHost->bugReports().atFieldBoundary(core);
    core.presentation.gpuPerf->frameBegin();
    psx::platform::Watchdog::resume();
}

// A snapshot comes first, so it holds the field as it ended, before any
// debug command changes the machine.
void FieldTurn::endField(Core& core, std::uint32_t frame) const {
    core.presentation.gpuPerf->frameEnd();
    core.fieldHost->snapshotter().tick(core, frame);
    core.fieldHost->debugServer().service(core);
}

}  // namespace psx::frame
