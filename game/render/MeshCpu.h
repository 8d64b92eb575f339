#pragma once

#include <array>
#include <cstdint>

#include "psx/present/replay/EmitMemory.h"

namespace vlm {

// The register model the native ports of the game's mesh routines run on.
// Each operation is the exact effect of one guest instruction kind, so the
// values the ports spill to guest memory and return in registers are the
// guest code's own.
class MeshCpu {
public:
    static constexpr unsigned kRegisters = 25;
    // Register slots with one role across the ports.
    static constexpr unsigned kStack = 0;
    static constexpr unsigned kResult = 1;
    static constexpr unsigned kV1 = 2;
    static constexpr unsigned kRecord = 3;
    static constexpr unsigned kMesh = 4;
    static constexpr unsigned kThreshold = 5;
    static constexpr unsigned kOrderingBase = 6;
    static constexpr unsigned kChildren = 7;  // children 0..3 of a split, saved across a release
    static constexpr unsigned kScreens = 11;  // where a split finds the corners' screen words
    static constexpr unsigned kFrame = 16;
    static constexpr unsigned kDepthColumn = 18;
    static constexpr unsigned kPrimitives = 19;
    static constexpr unsigned kPool0 = 20;
    static constexpr unsigned kQuarterLimit = 21;
    static constexpr unsigned kS6 = 23;
    static constexpr unsigned kReturn = 24;
    // Slots a slot release gives its own roles while it runs.
    static constexpr unsigned kReleasePool1 = kResult;
    static constexpr unsigned kReleaseCursor = kV1;
    static constexpr unsigned kTextureScratch = 10;  // the static drawer's texture words
    static constexpr unsigned kSpilled = 15;         // a split keeps it in the spare scratchpad word

    // GTE commands the ports run.
    static constexpr std::uint32_t kRtps = 0x4A180001;
    static constexpr std::uint32_t kRtpt = 0x4A280030;
    static constexpr std::uint32_t kNclip = 0x4B400006;
    static constexpr std::uint32_t kAvsz3 = 0x4B58002D;
    static constexpr std::uint32_t kAvsz4 = 0x4B68002E;
    // GTE data registers the ports name.
    static constexpr unsigned kVxy0 = 0;
    static constexpr unsigned kVz0 = 1;
    static constexpr unsigned kSxy2 = 14;
    static constexpr unsigned kSz0 = 16;
    static constexpr unsigned kOtz = 7;
    static constexpr unsigned kMac0 = 24;

    explicit MeshCpu(const psx::present::EmitMemory& memory) : memory(memory) {}

    std::uint32_t& r(unsigned slot) { return registers[slot]; }

    std::uint32_t lw(std::uint32_t address) const { return memory.lw(address); }
    std::uint32_t lhu(std::uint32_t address) const { return memory.lhu(address); }
    std::int32_t lh(std::uint32_t address) const { return memory.lh(address); }
    std::uint32_t lbu(std::uint32_t address) const { return memory.lbu(address); }
    std::int32_t lb(std::uint32_t address) const { return memory.lb(address); }
    void sw(std::uint32_t address, std::uint32_t value) const { memory.sw(address, value); }
    void sh(std::uint32_t address, std::uint32_t value) const { memory.sh(address, value); }
    void sb(std::uint32_t address, std::uint32_t value) const { memory.sb(address, value); }
    static std::uint32_t sra(std::uint32_t value, unsigned shift) {
        return static_cast<std::uint32_t>(static_cast<std::int32_t>(value) >> shift);
    }
    static std::uint32_t slt(std::uint32_t a, std::uint32_t b) {
        return static_cast<std::int32_t>(a) < static_cast<std::int32_t>(b) ? 1 : 0;
    }
    // The sign test of bltz and bgez.
    static bool negative(std::uint32_t value) { return static_cast<std::int32_t>(value) < 0; }

    void gteWrite(unsigned reg, std::uint32_t value) const;
    std::uint32_t gteRead(unsigned reg) const;
    // The screen XY word of projected-vertex slot 0, 1 or 2.
    std::uint32_t gteScreen(unsigned slot) const;
    void gteOp(std::uint32_t command) const;
    // Loads a vertex record's x/y and z words into GTE vector v.
    void loadVertex(unsigned v, std::uint32_t vertex) const;

    const psx::present::EmitMemory& memory;
    std::array<std::uint32_t, kRegisters> registers{};
    // Set where the guest routine would leave its primitive loop early.
    bool stop = false;
};

}  // namespace vlm
