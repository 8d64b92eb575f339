// What one in-between costs per display field for a title drawing at 30
// frames per second: the sandboxed re-run of a guest draw section that links
// 2,000 primitives (1,000 sprites, 1,000 triangles) with the actors' motion
// blended, the capture of its chain, and the assembly of the in-between
// record. Goal: under 2 ms compiled. The interpreted figure swaps the
// recompiled guest re-run for the recompiler's interpreter running the same
// routine over the same RAM (the executor has no interpreter-only mode).
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "cpu/ExecutionBudget.h"
#include "cpu/MipsrecExecutor.h"
#include "cpu/guest_call.h"
#include "mipsrec/Harness.h"
#include "psx/cpu/psx_exe.h"
#include "psx/frame/DisplayFieldRate.h"
#include "psx/game/Game.h"
#include "psx/gpu/capture/Gp0DrawState.h"
#include "psx/gpu/ordering/ordering_table.h"
#include "psx/present/motion/MotionSet.h"
#include "psx/present/redraw/GuestRedraw.h"
#include "psx/present/replay/PacketChainWalker.h"
#include "psx/present/replay/ReplayFrame.h"
#include "support/null_runtime.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::uint32_t kActors = 2000;
constexpr std::uint32_t kReturn = 0x80000100;
constexpr std::uint32_t kStack = 0x801FFF00;
constexpr int kIntervals = 500;
constexpr int kWarmIntervals = 8;
constexpr auto kDebugger = psx::cpu::ExecutableWriteSource::debugger;

struct Guest {
    std::uint32_t buildChain = 0;
    std::uint32_t actors = 0;
};

std::optional<Guest> loadSection(Core& core) {
    std::ifstream file(ORVANTA_GUEST_DIR "/replay_section.exe", std::ios::binary);
    const std::vector<std::uint8_t> exe{std::istreambuf_iterator<char>(file), {}};
    if (!psx::cpu::loadTopLevelPsxExe(core, exe, "replay_section").ok) {
        return std::nullopt;
    }
    const auto result = psx::cpu::dispatchGuestUntilExit(core, core.pc(), {1'000'000, 1'000});
    if (result.reason != psx::cpu::ExecutionExitReason::host_service) {
        return std::nullopt;
    }
    const std::uint32_t report = psx::cpu::guestReturnValue(core);
    return Guest{core.mem_r32(report), core.mem_r32(report + 12)};
}

// Half the actors are sprites, half triangles, spread over the screen.
void placeActors(Core& core, std::uint32_t actors, std::int32_t shift) {
    for (std::uint32_t i = 0; i < kActors; ++i) {
        const std::uint32_t at = actors + 16 * i;
        core.mem_w32(at, static_cast<std::uint32_t>(static_cast<std::int32_t>(i % 40) * 8 + shift), kDebugger);
        core.mem_w32(at + 4, i / 40 * 4, kDebugger);
        core.mem_w32(at + 8, i % 2, kDebugger);
        core.mem_w32(at + 12, 0x7FC0, kDebugger);
    }
}

struct Section final : psx::present::ReplaySection {
    std::optional<std::uint32_t> draw(Core& core, psx::present::GuestRedraw& redraw) const override {
        const std::uint32_t args[] = {guest.actors, kActors};
        if (!redraw.run(guest.buildChain, args)) {
            return std::nullopt;
        }
        return core.gpr(2);
    }
    bool linked(std::uint32_t link) const override { return psx::gpu::ramOffset(link) == psx::gpu::ramOffset(head); }

    Guest guest;
    std::uint32_t head = 0;
};

psx::present::FrameRecord sealedRecord(Core& core, std::uint32_t head, std::uint64_t number) {
    std::vector<psx::gpu::CapturedPacket> packets;
    std::vector<std::uint32_t> words;
    std::vector<std::optional<psx::gpu::GtePlace>> places;
    psx::present::PacketChainWalker(core, nullptr).capture(head, packets, words, places);
    std::vector<psx::present::RecordEntry> entries;
    psx::gpu::decodePackets(words, places, packets, {}, entries);
    psx::present::FrameRecord record;
    record.reset(number, true);
    for (const auto& entry : entries) {
        record.append(entry);
    }
    record.chainRuns.push_back({head, 0, record.entries.size(), {}});
    return record;
}

// Seconds per run of the section's guest routine alone on the recompiler's
// test machine over a copy of the machine's RAM: compiled, then interpreted.
struct GuestRuns {
    double compiled = 0;
    double interpreted = 0;
};

GuestRuns timeGuestAlone(const Core& core, const Guest& guest) {
    constexpr int kRuns = 50;
    constexpr std::uint32_t kBreak = 0x0000000D;
    GuestRuns runs;
    for (bool interpret : {false, true}) {
        TestMachine::Options options;
        options.memory = TestMachine::Callbacks::All;
        TestMachine machine(options);
        std::copy(core.ram.begin(), core.ram.end(), machine.ram.begin());
        machine.write(kReturn, {kBreak});
        double total = 0;
        for (int i = 0; i <= kRuns; ++i) {
            machine.gpr()[4] = guest.actors;
            machine.gpr()[5] = kActors;
            machine.gpr()[29] = kStack;
            machine.gpr()[31] = kReturn;
            const auto start = Clock::now();
            const std::uint32_t stop =
                interpret ? machine.interpretUntilStop(guest.buildChain) : machine.runUntilStop(guest.buildChain);
            if (i > 0) {
                total += std::chrono::duration<double>(Clock::now() - start).count();
            }
            if (stop != kReturn) {
                std::fprintf(stderr, "replay_bench: the harness run stopped at 0x%08X\n", stop);
            }
        }
        (interpret ? runs.interpreted : runs.compiled) = total / kRuns;
    }
    return runs;
}

constexpr psx::present::MotionField kPosition[] = {{0, psx::present::Motion::linear},
                                                   {4, psx::present::Motion::linear}};
constexpr psx::present::KeyWord kKind[] = {{8, 0xFFFFFFFF}};

}  // namespace

int main() {
    testsupport::NullRuntime runtime;
    const auto game = std::make_unique<Game>(runtime);
    Core& core = game->core;
    game->mods.fps60 = 1;
    Section section;
    const std::optional<Guest> guest = loadSection(core);
    if (!guest) {
        std::fprintf(stderr, "replay_bench: the replay_section program is missing or did not start\n");
        return 1;
    }
    section.guest = *guest;
    core.gpr(Core::kRegSp) = kStack;
    core.gpr(Core::kRegRa) = kReturn;
    placeActors(core, guest->actors, 0);
    core.gpr(4) = guest->actors;
    core.gpr(5) = kActors;
    psx::cpu::dispatchGuest(core, guest->buildChain, {100'000'000, 100'000}, "bench");
    section.head = psx::cpu::guestReturnValue(core);
    core.gpr(Core::kRegRa) = kReturn;

    psx::present::MotionTrack track{};
    track.name = "actors";
    track.address = guest->actors;
    track.fields = kPosition;
    track.fieldCount = 2;
    track.keys = kKind;
    track.keyCount = 1;
    track.stride = 16;
    track.count = kActors;
    psx::present::ReplayFrame frame(section, std::span(&track, 1), {}, nullptr);

    const psx::present::FrameRecord earlier = sealedRecord(core, section.head, 0);
    const std::vector<std::uint16_t> vram(1024 * 512);
    double rerun = 0;
    double assembly = 0;
    std::uint64_t primitives = 0;
    frame.beforeDraw(core);
    for (int i = 1; i <= kWarmIntervals + kIntervals; ++i) {
        game->timing.advanceDisplayFields({2, 1}, psx::frame::kNtscFieldRate.milliHz());
        placeActors(core, guest->actors, i % 2 == 0 ? 0 : 16);
        const auto start = Clock::now();
        frame.beforeDraw(core);
        const auto drawn = Clock::now();
        frame.sealed(core, static_cast<std::uint64_t>(i), true);
        const psx::present::FrameRecord later = sealedRecord(core, section.head, static_cast<std::uint64_t>(i));
        const auto assembling = Clock::now();
        const psx::present::FrameRecord* inBetween = frame.at(later, earlier, 1, vram);
        const auto done = Clock::now();
        if (inBetween == nullptr) {
            std::fprintf(stderr, "replay_bench: interval %d made no in-between\n", i);
            return 1;
        }
        if (i > kWarmIntervals) {
            rerun += std::chrono::duration<double>(drawn - start).count();
            assembly += std::chrono::duration<double>(done - assembling).count();
            primitives += inBetween->entries.size();
        }
    }
    const double compiled = (rerun + assembly) / kIntervals;
    const auto& counters = core.mipsrecExecutor().counters();
    std::printf(
        "in-between of a %u-primitive section, compiled: %.3f ms per field (re-run and capture %.3f ms, "
        "assembly %.3f ms; %.0f primitives; %llu of %llu guest instructions interpreted)\n",
        kActors, compiled * 1e3, rerun * 1e3 / kIntervals, assembly * 1e3 / kIntervals,
        static_cast<double>(primitives) / kIntervals, static_cast<unsigned long long>(counters.fallbackInstructions),
        static_cast<unsigned long long>(counters.executedInstructions));
    const GuestRuns alone = timeGuestAlone(core, *guest);
    std::printf("the section's guest routine alone: %.3f ms compiled, %.3f ms interpreted\n", alone.compiled * 1e3,
                alone.interpreted * 1e3);
    std::printf("in-between of a %u-primitive section, interpreted: %.3f ms per field\n", kActors,
                (compiled - alone.compiled + alone.interpreted) * 1e3);
    return 0;
}
