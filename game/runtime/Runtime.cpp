#include "game/runtime/Runtime.h"

#include "game/runtime/TitleData.h"

namespace vlm {

const psx::game::HostIdentity* Runtime::hostIdentity() const { return &kHostIdentity; }

std::optional<psx::gpu::PacketPoolExtent> Runtime::packetPool(Core& core) const { return kPacketPool.extent(core); }

}  // namespace vlm
