/*
 * Tests MachineSnapshot, whose capture copies RAM, scratchpad, general registers, cop0 and the
 * GTE's raw state. differingRanges compares two captures and returns the half-open address runs
 * whose bytes differ, in ascending order. restoreInto writes back only those runs, returns how
 * many runs and bytes it wrote, and records one savestate invalidation per run in the recompiler's
 * counters. The register test shows that r0 comes back as zero whatever the snapshot holds.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "cpu/MachineSnapshot.h"
#include "cpu/MipsrecExecutor.h"
#include "machine.h"

namespace {

using namespace psx::cpu;

constexpr std::uint32_t kScratch = Core::kScratchpadBase;

// Reads the executor's invalidation count for the savestate source; the difference across a
// restore gives the writes that restore reported.
std::uint64_t savestateWrites(Core& core) {
    return core.mipsrecExecutor()
        .counters()
        .invalidationsBySource[static_cast<std::size_t>(ExecutableWriteSource::savestate)];
}

// Flips the byte at a guest address of RAM (from 0) or the scratchpad, without
// telling anyone, as a run under test would leave it.
void flip(Core& core, std::uint32_t address) {
    // Addresses at or above the scratchpad base index the scratchpad, so kScratch + 5 is
    // scratchpad[5]. Lower addresses are RAM offsets from 0, not KSEG0 addresses.
    unsigned char& byte = address >= kScratch ? core.scratchpad[address - kScratch] : core.ram[address];
    // XOR with a nonzero constant always changes the byte, so every listed address differs from
    // the capture.
    byte ^= 0xA5;
}

// The addresses to flip, the runs expected in return with exclusive ends, and the total bytes
// those runs cover.
struct SnapshotCase {
    const char* name;
    std::vector<std::uint32_t> changed;
    std::vector<psx::core::GuestAddressRange> ranges;
    std::size_t bytes;
};

TEST(MachineSnapshot, RestoresAndReportsExactlyTheChangedRuns) {
    // "Two runs" leaves 0x1001 unchanged and so gets two runs. 0x103F and 0x1040 are adjacent, so
    // they stay one run of 2 bytes. The last case flips the scratchpad byte first, yet RAM still
    // comes out first.
    const std::vector<SnapshotCase> cases = {
        {"unchanged", {}, {}, 0},
        {"last RAM byte", {0x1FFFFF}, {{0x1FFFFF, 0x200000}}, 1},
        {"two runs split by one equal byte", {0x1000, 0x1002}, {{0x1000, 0x1001}, {0x1002, 0x1003}}, 2},
        {"run across a compare block", {0x103F, 0x1040}, {{0x103F, 0x1041}}, 2},
        {"RAM before scratchpad", {kScratch + 5, 0x40}, {{0x40, 0x41}, {kScratch + 5, kScratch + 6}}, 2},
    };
    for (const SnapshotCase& c : cases) {
        SCOPED_TRACE(c.name);
        auto core = exectest::makeCore();
        // Seeds every 97th RAM byte so the restore has nonzero data to put back.
        for (std::size_t i = 0; i < core->ram.size(); i += 97) {
            core->ram[i] = static_cast<unsigned char>(i * 7);
        }
        const MachineSnapshot before = MachineSnapshot::capture(*core);
        for (const std::uint32_t address : c.changed) {
            flip(*core, address);
        }

        EXPECT_EQ(differingRanges(before, MachineSnapshot::capture(*core)), c.ranges);
        const std::uint64_t writesBefore = savestateWrites(*core);
        const MachineSnapshot::Restored restored = before.restoreInto(*core);
        EXPECT_EQ(restored.runs, c.ranges.size());
        EXPECT_EQ(restored.bytes, c.bytes);
        // One savestate invalidation per restored run, and none for the unchanged case.
        EXPECT_EQ(savestateWrites(*core) - writesBefore, c.ranges.size());
        // A new capture after the restore matches the old one exactly.
        EXPECT_TRUE(differingRanges(before, MachineSnapshot::capture(*core)).empty());
    }
}

TEST(MachineSnapshot, RestoresRegistersCop0AndGteWithR0AsZero) {
    auto core = exectest::makeCore();
    for (unsigned i = 1; i < Core::kRegisterWords; ++i) {
        core->registers[i] = 0x1000 + i;
    }
    core->cop0[12] = 0x40000000;
    psx::cpu::GteRawState gte = core->gte.saveRaw();
    gte.registers[40] = 0x12345678;
    // The GTE is set through a raw save, edit and restore, so the snapshot has a nonzero GTE
    // register to carry.
    core->gte.restoreRaw(gte);

    MachineSnapshot snapshot = MachineSnapshot::capture(*core);
    // The snapshot holds a nonzero r0, so restoreInto must force r0 to zero instead of copying it.
    snapshot.gpr[0] = 0xDEADBEEF;
    core->registers.fill(0);
    core->cop0.fill(0);
    // Everything is cleared, so only the restore can bring the values back.
    core->gte.restoreRaw(psx::cpu::GteRawState{});

    snapshot.restoreInto(*core);
    EXPECT_EQ(core->registers[0], 0u);
    for (unsigned i = 1; i < Core::kRegisterWords; ++i) {
        EXPECT_EQ(core->registers[i], 0x1000 + i) << "register " << i;
    }
    EXPECT_EQ(core->cop0[12], 0x40000000u);
    EXPECT_EQ(core->gte.saveRaw().registers[40], 0x12345678u);
}

}  // namespace
