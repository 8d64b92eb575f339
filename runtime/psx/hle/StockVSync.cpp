/*
 * Serves the title's VSync routine natively, choosing by the signed mode in a0. A negative mode
 * reads the library's field counter, mode 1 reads the hsync count, and any other mode records a
 * wait, returns the field's line count and ends the guest run at a frame boundary.
 */
#include "psx/hle/StockVSync.h"

#include "cpu/execution.h"
#include "keplin/fatal.h"
#include "keplin/log.h"
#include "psx/core/Core.h"
#include "psx/frame/Timing.h"
#include "psx/gpu/device/GpuDevice.h"
#include "psx/hle/PlatformHle.h"
#include "psx/hle/gpr.h"
#include "psx/hle/log_channels.h"

namespace psx::hle {
namespace {

// Line counts returned in v0 after a wait, chosen by the GPU's current PAL flag.
constexpr unsigned kNtscLinesPerField = 263;
constexpr unsigned kPalLinesPerField = 314;

}  // namespace

void StockVSync::bind(PlatformHle& services) const { services.bindVSync(*this); }

void StockVSync::serve(Core& core) const {
    const auto mode = static_cast<std::int32_t>(core.gpr(gpr::kA0));
    if (mode < 0) {
        // A counter query needs the measured counter address, and without it the process stops.
        if (fieldCounter == 0) {
            keplin::fatal(channel::kPlatformHle,
                          "VSync negative query at 0x{:08X} has no measured libetc field counter", routine);
        }
        core.gpr(gpr::kV0) = core.mem_r32(fieldCounter);
        return;
    }
    if (mode == 1) {
        // The hsync count is cut to 16 bits.
        core.gpr(gpr::kV0) = static_cast<std::uint16_t>(core.devices.timing->hSyncsSinceDisplayBoundary());
        return;
    }
    core.devices.timing->noteVSyncWait(static_cast<unsigned>(mode));
    core.gpr(gpr::kV0) = core.gpu->displayArea().pal ? kPalLinesPerField : kNtscLinesPerField;
    psx::cpu::requestExecutionExit(core, psx::cpu::ExecutionExitReason::frame_boundary);
}

}  // namespace psx::hle
