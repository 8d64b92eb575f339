#pragma once

namespace psx::gpu {

// Packets the host inserts into or substitutes within guest packet chains.
// Its GPU capture issue fills it in.
class HostPackets {};

}  // namespace psx::gpu
