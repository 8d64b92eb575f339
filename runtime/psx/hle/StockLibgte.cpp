/*
 * Binds SetGeomOffset and SetGeomScreen to native services. These hand the guest's signed
 * arguments to the GTE bridge and leave the registers as the guest routine would.
 */
#include "psx/hle/StockLibgte.h"

#include "psx/core/Core.h"
#include "psx/gte/guest_projection.h"
#include "psx/hle/PlatformHle.h"
#include "psx/hle/gpr.h"

namespace psx::hle {
namespace {

void geomOffsetService(Core* core) { StockLibgte::setGeomOffset(*core); }
void geomScreenService(Core* core) { StockLibgte::setGeomScreen(*core); }

}  // namespace

void StockLibgte::bind(PlatformHle& services) const {
    services.bindStock(geomOffsetRoutine, geomOffsetService);
    services.bindStock(geomScreenRoutine, geomScreenService);
}

void StockLibgte::setGeomOffset(Core& core) {
    const auto x = static_cast<std::int32_t>(core.gpr(gpr::kA0));
    const auto y = static_cast<std::int32_t>(core.gpr(gpr::kA1));
    // The shift is done on the unsigned value, so x = 160 leaves a0 = 0x00A00000 and x = -1 leaves
    // 0xFFFF0000. The bridge still receives the signed x and y.
    core.gpr(gpr::kA0) = static_cast<std::uint32_t>(x) << 16;
    core.gpr(gpr::kA1) = static_cast<std::uint32_t>(y) << 16;
    psx::gte::setGeomOffset(core, x, y);
}

void StockLibgte::setGeomScreen(Core& core) {
    psx::gte::setGeomScreen(core, static_cast<std::int32_t>(core.gpr(gpr::kA0)));
}

}  // namespace psx::hle
