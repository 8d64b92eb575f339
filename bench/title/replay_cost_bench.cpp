// What one logic frame's in-between costs the stub title's draw section with
// 64 live actors and 160 posed parts: sampling the draw motion, one re-run
// of the section in the sandbox with the motion blended, and the capture of
// the chain it linked. Goal: the three together under 2 ms.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "game/render/DrawMotion.h"
#include "game/render/DrawSection.h"
#include "psx/present/motion/MotionSet.h"
#include "psx/present/replay/PacketChainWalker.h"
#include "vlm/replay_machine.h"

namespace {

constexpr int kRounds = 7;
constexpr int kFramesPerRound = 50;
constexpr std::uint32_t kActors = 64;
constexpr std::uint32_t kParts = 160;
constexpr std::uint32_t kActorList = 0x800B18A8;
constexpr std::uint32_t kPartList = 0x800A4298;
constexpr std::uint32_t kModelTables = 0x800C7268;
constexpr std::uint32_t kTables = 0x80180000;
// The draw motion's tracks of the actor table and of the posed parts.
constexpr std::size_t kActorTrack = 4;
constexpr std::size_t kPartTrack = 5;

// Actors are 152 bytes apart and parts 108 bytes apart: actor(63) is 0x800C5408 and part(159) is
// 0x800AD92C.
constexpr std::uint32_t actor(std::uint32_t i) { return 0x800C2EA0 + 152 * i; }
constexpr std::uint32_t part(std::uint32_t i) { return 0x800A9618 + 108 * i; }

// Every actor listed, still, with a model of its own that owns its share of the parts.
void populate(vlmtest::ReplayMachine& m) {
    for (std::uint32_t i = 0; i < kActors; ++i) {
        const std::uint32_t table = kTables + 16 * i;
        m.write(kModelTables + 4 * i, table);
        // Actor i owns parts from i × 160 / 64 up to (i + 1) × 160 / 64. With integer division,
        // actor 0 gets 0 to 2, actor 1 gets 2 to 5 and actor 2 gets 5 to 7. Shares alternate
        // between 2 and 3 parts, and actor 63 ends at 160, so every part is covered exactly once.
        m.writeHalf(table + 4, static_cast<std::uint16_t>(i * kParts / kActors));
        m.writeHalf(table + 6, static_cast<std::uint16_t>((i + 1) * kParts / kActors));
        m.write(actor(i), 20 + 4 * i);
        m.write(actor(i) + 4, 100);
        m.writeHalf(actor(i) + 0x12, 0xFFFF);
        m.writeHalf(actor(i) + 0x14, static_cast<std::uint16_t>(i));
        m.writeHalf(actor(i) + 0x16, 0xFFFF);
        // Both lists name the same actors in the same order.
        m.write(kActorList + 4 * i, actor(i));
        m.write(kPartList + 4 * i, actor(i));
    }
    // A zero word after the 64th entry ends each list.
    m.write(kActorList + 4 * kActors, 0);
    m.write(kPartList + 4 * kActors, 0);
    for (std::uint32_t i = 0; i < kParts; ++i) {
        m.write(part(i) + 0x58, 0x1000);
        m.write(part(i) + 0x60, 0x1000);
        m.write(part(i) + 0x68, 0x1000);
    }
}

// Moves everything a little, as a logic frame does.
void advance(vlmtest::ReplayMachine& m, std::uint32_t frame) {
    for (std::uint32_t i = 0; i < kActors; ++i) {
        // Each actor's first word moves by one per frame from its populate value 20 + 4i, and each
        // part's first word takes the frame number, so every frame changes what is sampled.
        m.write(actor(i), 20 + 4 * i + frame);
    }
    for (std::uint32_t i = 0; i < kParts; ++i) {
        m.write(part(i), frame);
    }
}

// The times start at 1e18 so the first round always replaces them under std::min.
struct Figures {
    double sampleUs = 1e18;
    double rerunUs = 1e18;
    double captureUs = 1e18;
    std::size_t packets = 0;
    psx::present::MotionCount actors;
    psx::present::MotionCount parts;
};

using Clock = std::chrono::steady_clock;

double microseconds(Clock::duration elapsed) { return std::chrono::duration<double, std::micro>(elapsed).count(); }

Figures measure() {
    vlmtest::ReplayMachine m;
    populate(m);
    Core& core = m.core();
    vlm::DrawMotion motion(core);
    const vlm::DrawSection section;
    psx::present::MotionSet set(motion.motionTracks(), motion.motionSources());
    std::vector<psx::gpu::CapturedPacket> packets;
    std::vector<std::uint32_t> words;
    std::vector<std::optional<psx::gpu::GtePlace>> places;
    Figures figures;
    std::uint32_t frame = 0;
    // An untimed sample before any advance, so the first timed sample is not the set's first.
    set.sample(core);
    for (int round = 0; round < kRounds; ++round) {
        Clock::duration sampling{}, rerun{}, capture{};
        for (int i = 0; i < kFramesPerRound; ++i) {
            // frame is incremented before advance, so the first timed frame is 1 and no value
            // repeats across the 350 frames.
            advance(m, ++frame);
            auto start = Clock::now();
            set.sample(core);
            sampling += Clock::now() - start;

            set.settle(false);
            // The re-run is the sandbox from its opening to its rollback, less the capture inside it.
            start = Clock::now();
            Clock::duration captured{};
            {
                psx::present::GuestRedraw redraw(core);
                set.write(redraw, 0.5f);
                const std::optional<std::uint32_t> chain = section.draw(core, redraw);
                // A refused re-run ends the bench with status 1.
                if (!chain) {
                    std::fprintf(stderr, "the section's re-run was refused\n");
                    std::exit(1);
                }
                const auto walk = Clock::now();
                // Cleared each frame so the capture holds only this frame's chain; packets.size()
                // after a round is the last frame's count.
                packets.clear();
                words.clear();
                places.clear();
                psx::present::PacketChainWalker(core, nullptr).capture(*chain, packets, words, places);
                captured = Clock::now() - walk;
            }
            // Subtracting the walk leaves the sandbox's time without the capture, which is kept
            // separately.
            rerun += Clock::now() - start - captured;
            capture += captured;
        }
        // Each figure is the round's total divided by its 50 frames, and the best round is kept.
        figures.sampleUs = std::min(figures.sampleUs, microseconds(sampling) / kFramesPerRound);
        figures.rerunUs = std::min(figures.rerunUs, microseconds(rerun) / kFramesPerRound);
        figures.captureUs = std::min(figures.captureUs, microseconds(capture) / kFramesPerRound);
        figures.packets = packets.size();
    }
    // The pairing counts come from the set's state after the last frame only.
    figures.actors = set.pending()[kActorTrack];
    figures.parts = set.pending()[kPartTrack];
    return figures;
}

std::string loadAverage() {
    std::string first;
    // Reads the first field of /proc/loadavg; if the file cannot be read, the string stays empty
    // and unknown is printed.
    std::ifstream("/proc/loadavg") >> first;
    return first.empty() ? "unknown" : first;
}

}  // namespace

int main() {
    const Figures f = measure();
    std::printf(
        "draw replay per logic frame, %u live actors, %u posed parts, %zu packets captured (goal: under 2 ms)\n",
        kActors, kParts, f.packets);
    // The paired count for each track is its total minus its unpaired entries.
    std::printf("  paired: %llu of %llu actors, %llu of %llu posed parts\n",
                static_cast<unsigned long long>(f.actors.total - f.actors.unpaired),
                static_cast<unsigned long long>(f.actors.total),
                static_cast<unsigned long long>(f.parts.total - f.parts.unpaired),
                static_cast<unsigned long long>(f.parts.total));
    std::printf("  sampling %8.1f us\n  one re-run %6.1f us\n  capture %9.1f us\n  together %8.1f us\n", f.sampleUs,
                f.rerunUs, f.captureUs, f.sampleUs + f.rerunUs + f.captureUs);
    std::printf("  load average %s\n", loadAverage().c_str());
    return 0;
}
