/*
 * Sends the mesh register model's GTE operations straight to the emulated core's GTE, reached
 * through the core held by its EmitMemory, while its loads and stores go through the EmitMemory
 * itself.
 */
#include "game/render/MeshCpu.h"

#include "psx/core/Core.h"

namespace vlm {

void MeshCpu::gteWrite(unsigned reg, std::uint32_t value) const { memory.core.gte.writeData(reg, value); }

std::uint32_t MeshCpu::gteRead(unsigned reg) const { return memory.core.gte.readData(reg); }

std::uint32_t MeshCpu::gteScreen(unsigned slot) const { return memory.core.gte.projected(slot).sxy; }

void MeshCpu::gteOp(std::uint32_t command) const { memory.core.gte.execute(command); }

void MeshCpu::loadVertex(unsigned v, std::uint32_t vertex) const {
    // A vertex record holds x/y at +0 and z at +4. GTE vector v uses data registers 2v and 2v + 1,
    // so v = 2 writes registers 4 and 5.
    gteWrite(kVxy0 + 2 * v, lw(vertex));
    gteWrite(kVz0 + 2 * v, lw(vertex + 4));
}

}  // namespace vlm
