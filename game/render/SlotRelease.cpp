/*
 * Releases every slot below a split polygon, depth first, using the guest's recursive release
 * routine on its own scratchpad stack. releaseSubtree saves the screens and return registers just
 * below the split stack top, caches the pool-1 base and the returned-slot cursor in registers,
 * then calls releaseNode. releaseNode pushes the four child registers and the return address,
 * writes the node's four child indexes at the cursor, clears the split marker in both pools, and
 * recurses into each child that is itself marked. Every nested call advances one shared cursor
 * register, which is written back to the guest word only at the end.
 */
#include "game/render/SlotRelease.h"

#include "game/render/SlotPackets.h"
#include "game/runtime/guest_addresses.h"

namespace vlm {
namespace {

// Byte offset of a record's first child word; the second is at the caller's offset, 20 in a
// textured record and 16 in a plain one.
constexpr std::uint32_t kChildWords = 8;

}  // namespace

void releaseSubtree(MeshCpu& cpu, PacketKind kind) {
    const bool textured = kind == PacketKind::textured;
    cpu.r(MeshCpu::kStack) = guest::kSplitStackTop;
    cpu.sw(guest::kSplitStackTop - 4, cpu.r(MeshCpu::kScreens));
    cpu.sw(guest::kSplitStackTop - 8, cpu.r(MeshCpu::kReturn));
    cpu.r(MeshCpu::kReleasePool1) = cpu.lw(guest::kPool1Base);
    cpu.r(MeshCpu::kReleaseCursor) = cpu.lw(guest::kReturnedCursor);
    cpu.r(MeshCpu::kStack) -= 8;
    const ReleaseSites& sites = textured ? kTexturedSites : kPlainSites;
    cpu.r(MeshCpu::kReturn) = sites.outer;
    releaseNode(cpu, textured ? 20 : 16, sites);
    cpu.r(MeshCpu::kStack) += 8;
    cpu.r(MeshCpu::kReturn) = cpu.lw(guest::kSplitStackTop - 8);
    cpu.r(MeshCpu::kScreens) = cpu.lw(guest::kSplitStackTop - 4);
    cpu.sw(guest::kReturnedCursor, cpu.r(MeshCpu::kReleaseCursor));
}

void releaseNode(MeshCpu& cpu, std::uint32_t secondChildOffset, const ReleaseSites& sites) {
    std::uint32_t& sp = cpu.r(MeshCpu::kStack);
    for (unsigned i = 0; i < 4; ++i) {
        cpu.sw(sp - 4 * (i + 1), cpu.r(MeshCpu::kChildren + i));
    }
    cpu.sw(sp - 20, cpu.r(MeshCpu::kReturn));
    sp -= 20;

    const std::uint32_t r0 = cpu.r(MeshCpu::kRecord);
    // A negative marker means pool 1 holds the node's current child words, so they are read from
    // the pool-1 record at the same offset from its base.
    const std::int32_t marker = cpu.lb(r0 + slot::kSplitMarker);
    const std::uint32_t r1 = cpu.r(MeshCpu::kReleasePool1) + (r0 - cpu.r(MeshCpu::kPool0));
    const std::uint32_t holder = marker < 0 ? r1 : r0;
    const std::uint32_t first = cpu.lw(holder + kChildWords);
    const std::uint32_t second = cpu.lw(holder + secondChildOffset);
    // Each word packs two 16-bit indexes, the low one masked to 15 bits; for example, first =
    // 0x00050003 yields children 3 and 5.
    const std::array<std::uint32_t, 4> children{first & 0x7FFF, first >> 16, second & 0x7FFF, second >> 16};
    for (unsigned i = 0; i < 4; ++i) {
        cpu.sh(cpu.r(MeshCpu::kReleaseCursor) + 2 * i, children[i]);
    }
    // Each released node adds four halfwords, so the cursor moves 8 bytes per node.
    cpu.r(MeshCpu::kReleaseCursor) += 8;
    cpu.sb(r0 + slot::kSplitMarker, 0);
    cpu.sb(r1 + slot::kSplitMarker, 0);
    for (unsigned i = 0; i < 4; ++i) {
        // The scaled index goes into the first child register as the guest does; the pushed child
        // registers are restored at the end.
        cpu.r(MeshCpu::kChildren) = 4 * children[i];
        const std::uint32_t record = cpu.r(MeshCpu::kPool0) + cpu.r(MeshCpu::kChildren);
        // An unmarked child was never split, so it has nothing below it to release.
        if (cpu.lbu(record + slot::kSplitMarker) == 0) {
            continue;
        }
        cpu.r(MeshCpu::kReturn) = sites.child[i];
        cpu.r(MeshCpu::kRecord) = record;
        releaseNode(cpu, secondChildOffset, sites);
    }

    sp += 20;
    cpu.r(MeshCpu::kReturn) = cpu.lw(sp - 20);
    for (unsigned i = 0; i < 4; ++i) {
        cpu.r(MeshCpu::kChildren + i) = cpu.lw(sp - 4 * (i + 1));
    }
}

}  // namespace vlm
