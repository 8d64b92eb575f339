#include "game/render/OrderingTables.h"

#include <cstdint>

#include "game/runtime/guest_addresses.h"
#include "psx/core/Core.h"

namespace vlm {
namespace {

// Both tables carry one id: the record treats them as one table drawn from
// alternate buffers.
constexpr std::uint16_t kTableId = 1;
constexpr std::uint32_t kBuckets = 1404;
constexpr std::uint32_t kStride = 4;

}  // namespace

void OrderingTables::name(Core& core) {
    for (const std::uint32_t base : {guest::kOrderingTableA, guest::kOrderingTableB}) {
        core.otTables.name(kTableId, base, kBuckets, kStride, psx::gpu::OtWalk::descending);
    }
}

}  // namespace vlm
