// What the frame presenter costs per display field once a guest frame is
// sealed, without drawing the picture (the render state does nothing) and
// without sleeping to the deadlines (emulated time still advances), for
// records of 1k and 20k primitives on its three paths: one picture per frame,
// in-betweens from a replay, and in-betweens judged by the ownership verdict.
// Goal: under 50 us per field, nothing allocated.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <span>

#include "frame/UnpacedRuntime.h"
#include "frame/allocation_count.h"
#include "psx/frame/FramePresenter.h"
#include "psx/game/Game.h"
#include "psx/present/replay/InBetweenSource.h"
#include "support/frame_presenter_probe.h"
#include "support/idle_render_state.h"

namespace {

constexpr int kRounds = 5;
constexpr int kFramesPerRound = 2000;
constexpr int kWarmFrames = 16;
constexpr int kFields = 2;  // a title drawing at half the field rate
constexpr auto kMapped = psx::cpu::ExecutableWriteSource::mapped_store;

// Replays every interval with one ready in-between record, so only the presenter's own work is timed.
struct ReadyReplay final : psx::present::InBetweenSource {
    void sealed(Core&, std::uint64_t, bool) override {}
    bool replays(std::uint64_t) const override { return true; }
    bool covers(const Interval&) const override { return true; }
    void forget() override {}
    const psx::present::FrameRecord* at(const psx::present::FrameRecord&, const psx::present::FrameRecord&, int,
                                        std::span<const std::uint16_t>) override {
        return &inBetween;
    }
    psx::present::FrameRecord inBetween;
};

enum class Path {
    single,
    replayed,
    judged
};

// Sprites over a 320x240 buffer, each at its own place and colour.
psx::present::FrameRecord spriteRecord(std::uint32_t primitives) {
    psx::present::FrameRecord record;
    record.reset(1, true);
    for (std::uint32_t i = 0; i < primitives; ++i) {
        psx::present::DrawPrimitive p;
        p.kind = psx::present::PrimitiveKind::sprite;
        p.vertexCount = 4;
        p.opcode = 0x64;
        p.vertices[0].x = static_cast<std::int32_t>(i % 304);
        p.vertices[0].y = static_cast<std::int32_t>(i % 224);
        p.vertices[0].r = static_cast<std::uint8_t>(i);
        p.width = 16;
        p.height = 16;
        p.state.drawAreaX1 = 319;
        p.state.drawAreaY1 = 239;
        p.commandAddress = 0x80100000 + 16 * i;
        record.append(p);
    }
    return record;
}

struct Figures {
    double nsPerField = 1e18;
    std::uint64_t allocations = 0;
};

Figures measure(std::uint32_t primitives, Path path) {
    bench::UnpacedRuntime runtime;
    ReadyReplay replay;
    replay.inBetween = spriteRecord(primitives);
    runtime.replay = path == Path::replayed ? &replay : nullptr;
    testsupport::IdleRenderState render;
    auto game = std::make_unique<Game>(runtime);
    game->core.mem_w32(0x1F801814, 0x08000001, kMapped);                       // 320 wide, NTSC
    game->core.mem_w32(0x1F801814, 0x07000000 | (256u << 10) | 16u, kMapped);  // lines 16-256
    game->displayPresenter.setRenderState(&render);
    game->mods.fps60 = path == Path::single ? 0 : 1;

    psx::frame::FramePresenter& presenter = game->framePresenter;
    const psx::present::FrameRecord record = spriteRecord(primitives);
    for (psx::present::FrameRecord& slot : psx::frame::FramePresenterProbe{presenter}.slots()) {
        slot = record;
    }
    std::uint64_t number = 0;
    const auto commitFrame = [&] {
        psx::present::FrameRecord& slot = *presenter.freeSlot();
        slot.number = ++number;
        presenter.commitSealed(game->core, slot, kFields);
        game->displayPresenter.finishShow();
    };
    for (int i = 0; i < kWarmFrames; ++i) {
        commitFrame();
    }

    Figures figures;
    const std::uint64_t before = bench::allocationCount();
    for (int round = 0; round < kRounds; ++round) {
        const auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < kFramesPerRound; ++i) {
            commitFrame();
        }
        const std::chrono::duration<double, std::nano> elapsed = std::chrono::steady_clock::now() - start;
        figures.nsPerField = std::min(figures.nsPerField, elapsed.count() / (kFramesPerRound * kFields));
    }
    figures.allocations = bench::allocationCount() - before;
    return figures;
}

const char* pathName(Path path) {
    switch (path) {
        case Path::single:
            return "one picture per frame";
        case Path::replayed:
            return "in-betweens from a replay";
        case Path::judged:
            return "in-betweens judged by owner";
    }
    return "?";
}

}  // namespace

int main() {
    std::printf(
        "frame presenter per display field, %d-field frames, no build, no sleep (goal: under 50 us, "
        "nothing allocated)\n",
        kFields);
    for (const std::uint32_t primitives : {1000u, 20000u}) {
        for (const Path path : {Path::single, Path::replayed, Path::judged}) {
            const Figures figures = measure(primitives, path);
            std::printf("  %6u primitives, %-28s %9.2f us, %llu allocations in %d frames\n", primitives, pathName(path),
                        figures.nsPerField / 1000.0, static_cast<unsigned long long>(figures.allocations),
                        kRounds * kFramesPerRound);
        }
    }
    return 0;
}
