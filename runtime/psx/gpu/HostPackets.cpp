/*
 * Gives the host-packet interface no state: every insertion, move, walk and draw call does
 * nothing, every query returns zero, null or an empty span, and save writes nothing.
 */
#include "psx/gpu/HostPackets.h"

#include <cstdlib>

namespace psx::gpu {

HostPackets::HostPackets() {}

void HostPackets::insert(Core&, std::uint32_t, std::uint32_t, PacketView, std::uint32_t, bool) {}
void HostPackets::insertBefore(Core&, std::uint32_t, std::uint32_t, std::span<const std::uint32_t>) {}
void HostPackets::insertAfter(Core&, std::uint32_t, std::uint32_t, PacketView, std::uint32_t) {}
void HostPackets::replace(Core&, std::uint32_t, std::uint32_t, std::span<const std::uint32_t>) {}
void HostPackets::moveX(Core&, std::uint32_t, std::uint32_t, std::int32_t) {}
void HostPackets::discard(std::uint32_t) {}
// A default Scope, which close accepts and ignores.
HostPackets::Scope HostPackets::open() { return {}; }
void HostPackets::close(const Scope&) {}
void HostPackets::select(std::uint32_t) {}
std::size_t HostPackets::first(std::uint32_t, bool) const { return 0; }
const HostPackets::Packet* HostPackets::selectedPacket(std::size_t) const { return nullptr; }
std::span<const std::uint32_t> HostPackets::words(const Packet&) const { return {}; }
std::int32_t HostPackets::movedX(std::uint32_t) const { return 0; }
std::span<const std::uint32_t> HostPackets::replaced(std::uint32_t) const { return {}; }
void HostPackets::beginWalk(std::uint32_t) {}
void HostPackets::draw(GpuDevice&, std::uint32_t, bool) {}
void HostPackets::endWalk(Core&) {}
void HostPackets::save(psx::platform::BlobWriter&) const {}
// Reports failure every time and leaves the error text as it was.
bool HostPackets::load(psx::platform::BlobReader&, std::string&) { return false; }
// Ends the process through abort whenever it is called.
void HostPackets::refuse(Core&, Change, std::uint32_t, std::uint32_t, std::size_t, std::int32_t) const { std::abort(); }
void HostPackets::appendWords(PacketView) {}
void HostPackets::removeDone() {}
void HostPackets::compactPool() {}

}  // namespace psx::gpu
