#include "cpu/MachineSnapshot.h"

#include <algorithm>
#include <cstring>
#include <span>

#include "cpu/ImageCatalog.h"
#include "psx/core/Core.h"

namespace psx::cpu {
namespace {

// Equal memory is skipped a block at a time, so that a few changed bytes in
// 2 MiB cost one pass of block compares.
constexpr std::size_t kCompareBlock = 64;

// Calls onRun(begin, end) for every maximal run where `current` differs from
// `saved`, over the shorter of the two.
template <typename OnRun>
void forEachDifferingRun(std::span<const std::uint8_t> current, std::span<const std::uint8_t> saved, OnRun onRun) {
    const std::size_t length = std::min(current.size(), saved.size());
    std::size_t offset = 0;
    while (offset < length) {
        if (length - offset >= kCompareBlock &&
            std::memcmp(current.data() + offset, saved.data() + offset, kCompareBlock) == 0) {
            offset += kCompareBlock;
            continue;
        }
        if (current[offset] == saved[offset]) {
            ++offset;
            continue;
        }
        const std::size_t begin = offset;
        while (offset < length && current[offset] != saved[offset]) {
            ++offset;
        }
        onRun(begin, offset);
    }
}

// Copies the differing runs of `saved` over `live` and reports each as a
// savestate write at `base` plus its offset.
void restoreRegion(Core& core, std::span<std::uint8_t> live, std::span<const std::uint8_t> saved, std::uint32_t base,
                   MachineSnapshot::Restored& restored) {
    forEachDifferingRun(live, saved, [&](std::size_t begin, std::size_t end) {
        std::memcpy(live.data() + begin, saved.data() + begin, end - begin);
        notifyExecutableWrite(core, {base + static_cast<std::uint32_t>(begin), base + static_cast<std::uint32_t>(end)},
                              ExecutableWriteSource::savestate);
        ++restored.runs;
        restored.bytes += end - begin;
    });
}

}  // namespace

MachineSnapshot MachineSnapshot::capture(const Core& core) {
    MachineSnapshot snapshot;
    std::copy_n(core.registers.begin(), snapshot.gpr.size(), snapshot.gpr.begin());
    snapshot.hi = core.registers[Core::kRegHi];
    snapshot.lo = core.registers[Core::kRegLo];
    snapshot.pc = core.registers[Core::kRegPc];
    snapshot.cop0 = core.cop0;
    snapshot.gte = core.gte.saveRaw();
    snapshot.ram.assign(core.ram.begin(), core.ram.end());
    snapshot.scratchpad.assign(core.scratchpad.begin(), core.scratchpad.end());
    return snapshot;
}

MachineSnapshot::Restored MachineSnapshot::restoreInto(Core& core) const {
    std::copy(gpr.begin(), gpr.end(), core.registers.begin());
    core.registers[0] = 0;
    core.registers[Core::kRegHi] = hi;
    core.registers[Core::kRegLo] = lo;
    core.registers[Core::kRegPc] = pc;
    core.cop0 = cop0;
    core.gte.restoreRaw(gte);

    Restored restored;
    restoreRegion(core, core.ram, ram, 0, restored);
    restoreRegion(core, core.scratchpad, scratchpad, Core::kScratchpadBase, restored);
    return restored;
}

std::vector<psx::core::GuestAddressRange> differingRanges(const MachineSnapshot& a, const MachineSnapshot& b) {
    std::vector<psx::core::GuestAddressRange> ranges;
    const auto collect = [&](std::uint32_t base) {
        return [&ranges, base](std::size_t begin, std::size_t end) {
            ranges.push_back({base + static_cast<std::uint32_t>(begin), base + static_cast<std::uint32_t>(end)});
        };
    };
    forEachDifferingRun(a.ram, b.ram, collect(0));
    forEachDifferingRun(a.scratchpad, b.scratchpad, collect(Core::kScratchpadBase));
    return ranges;
}

}  // namespace psx::cpu
