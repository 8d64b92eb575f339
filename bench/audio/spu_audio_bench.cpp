// Host time of one display field of sound through the SPU device and the
// audio output: 24 voices on looped ADPCM at different pitches with reverb
// on, set up by the guest's register writes through the memory map, a few
// register reads mid-field (each catches the kit up to emulated time), then
// the field's close, render and measure (no host stream, no capture).

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <vector>

#include "psx/audio/SpuAudio.h"
#include "psx/core/Core.h"
#include "psx/game/Game.h"
#include "psx/game/GameRuntime.h"
#include "psx/game/TitleDebugMenu.h"

namespace {

constexpr auto kMapped = psx::cpu::ExecutableWriteSource::mapped_store;
constexpr std::uint32_t kSpu = 0x1F801C00;
constexpr std::uint32_t kSampleAddress = 0x1000;
constexpr int kWarmUpFields = 120;
constexpr int kFields = 3000;

struct BenchRuntime : psx::game::GameRuntime {
    void registerOverrides(Game&) override {}
    const psx::game::TitleDebugMenu& debugMenu() const override { return menu; }
    psx::game::TitleDebugMenu menu;
};

void write(Core& core, std::uint32_t offset, std::uint16_t value) { core.mem_w16(kSpu + offset, value, kMapped); }

// 64 looping blocks of busy samples over every shift and filter, sent by DMA.
void uploadSample(Core& core) {
    constexpr std::uint32_t kStaging = 0x80100000;
    std::uint32_t x = 0xBEEF;
    std::uint32_t at = kStaging;
    for (int block = 0; block < 64; ++block) {
        core.mem_w8(at++, static_cast<std::uint8_t>((block % 5) << 4 | (block % 11 + 1)), kMapped);
        core.mem_w8(at++, block == 0 ? 0x04 : block == 63 ? 0x03 : 0x00, kMapped);
        for (int i = 0; i < 14; ++i) {
            x = x * 1664525u + 1013904223u;
            core.mem_w8(at++, static_cast<std::uint8_t>(x >> 24), kMapped);
        }
    }
    write(core, 0x1AA, 0xC020);
    write(core, 0x1A6, kSampleAddress / 8);
    core.mem_w32(0x1F8010C0, kStaging, kMapped);
    core.mem_w32(0x1F8010C4, (at - kStaging) / 4, kMapped);
    core.mem_w32(0x1F8010C8, 0x01000201, kMapped);
}

void setUpVoicesAndReverb(Core& core) {
    // A hall-like set of taps over a 48 KiB work area.
    const std::uint16_t reverb[32] = {0x0200, 0x0160, 0x7000, 0x5000, 0xB000, 0x4000, 0xC000, 0x9800,
                                      0x6000, 0xA000, 0x0B40, 0x0A00, 0x0AC0, 0x0960, 0x0880, 0x07C0,
                                      0x0A80, 0x0900, 0x0700, 0x0680, 0x05E0, 0x0540, 0x04A0, 0x0400,
                                      0x0600, 0x05A0, 0x0360, 0x0300, 0x01E0, 0x0180, 0x7000, 0x7000};
    for (unsigned i = 0; i < 32; ++i) {
        write(core, 0x1C0 + 2 * i, reverb[i]);
    }
    write(core, 0x1A2, (0x80000 - 0xC000) / 8);
    write(core, 0x184, 0x3000);
    write(core, 0x186, 0x3000);
    write(core, 0x180, 0x3FFF);
    write(core, 0x182, 0x3FFF);
    for (unsigned v = 0; v < 24; ++v) {
        const std::uint32_t base = v * 0x10;
        write(core, base + 0x0, static_cast<std::uint16_t>(0x0700 + v * 0x30));
        write(core, base + 0x2, static_cast<std::uint16_t>(0x1200 - v * 0x30));
        write(core, base + 0x4, static_cast<std::uint16_t>(0x0500 + v * 0x0240));
        write(core, base + 0x6, kSampleAddress / 8);
        write(core, base + 0x8, 0x8A0F);
        write(core, base + 0xA, 0x4DC5);
    }
    write(core, 0x198, 0xFFFF);
    write(core, 0x19A, 0x00FF);
    write(core, 0x1AA, 0xC000 | 0x0080);
    write(core, 0x188, 0xFFFF);
    write(core, 0x18A, 0x00FF);
}

double percentile(std::vector<double> values, double p) {
    std::sort(values.begin(), values.end());
    return values[static_cast<std::size_t>(p * static_cast<double>(values.size() - 1))];
}

}  // namespace

int main() {
    BenchRuntime runtime;
    auto game = std::make_unique<Game>(runtime);
    Core& core = game->core;
    game->spuDevice.bind(core);
    uploadSample(core);
    setUpVoicesAndReverb(core);

    std::vector<double> fieldMs;
    fieldMs.reserve(kFields);
    std::uint64_t frames = 0;
    for (int field = 0; field < kWarmUpFields + kFields; ++field) {
        // The guest's field: time passes with a few SPU accesses along the way.
        const auto start = std::chrono::steady_clock::now();
        for (int quarter = 0; quarter < 4; ++quarter) {
            game->timing.advanceGuestInstructionTicks(141'550);
            core.mem_r16(kSpu + 0x19C);
        }
        game->spuAudio.frame();
        const auto end = std::chrono::steady_clock::now();
        if (field >= kWarmUpFields) {
            fieldMs.push_back(std::chrono::duration<double, std::milli>(end - start).count());
            frames += game->spuAudio.summary().frames;
        }
    }

    double sum = 0;
    for (double ms : fieldMs) {
        sum += ms;
    }
    const double mean = sum / kFields;
    const double fieldPeriodMs = 1000.0 * 897'619.0 / 53'693'175.0;
    std::printf("spu device field (24 voices, reverb on, through SpuAudio::frame): %d fields, %.1f frames/field\n",
                kFields, static_cast<double>(frames) / kFields);
    std::printf("  catch-ups + field close + render: mean %.3f ms  median %.3f ms  p99 %.3f ms  max %.3f ms\n", mean,
                percentile(fieldMs, 0.5), percentile(fieldMs, 0.99), percentile(fieldMs, 1.0));
    std::printf("  %.2f%% of a %.3f ms NTSC field; %.0fx real time (peak of last field %u)\n",
                100.0 * mean / fieldPeriodMs, fieldPeriodMs, fieldPeriodMs / mean, game->spuAudio.summary().peak);
    return 0;
}
