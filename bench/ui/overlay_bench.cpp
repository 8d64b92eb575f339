// The overlay's CPU time and GPU uploads per displayed frame with the menu
// shown over the render device: its frame update and its drawing into the
// screen pass, first with nothing changing, then with a readout that
// changes every frame (goal: under 1 ms; no upload while nothing changes).
#include <time.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "keplin/cvar.h"
#include "psx/game/Game.h"
#include "psx/render/RenderDevice.h"
#include "support/display.h"
#include "support/null_runtime.h"
#include "ui/RmlOverlay.h"
#include "ui/RmlRenderInterfaceGpu.h"
#include "ui/RmlUiLibrary.h"

namespace {

constexpr int kWarmup = 20;
constexpr int kFrames = 300;
constexpr double kGoalMs = 1.0;
// The debug tab, where the title's readouts show.
constexpr int kDebugTab = 2;

double threadCpuMs() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

// A title with one readout that counts the frames it was asked for.
struct CountingRuntime : testsupport::NullRuntime {
    CountingRuntime() {
        menu.section("Bench");
        menu.readout("frame", [this](Core&) { return std::to_string(frame); });
    }
    long frame = 0;
};

struct Figures {
    double medianMs = 0;
    double worstMs = 0;
    double uploadsPerFrame = 0;
};

// One displayed frame as the presenter and the render state make it: the
// overlay's update, then its drawing into a pass over the target.
Figures measure(Game& game, SDL_GPUTexture* target, int width, int height, CountingRuntime& runtime, bool changing) {
    psx::ui::RmlRenderInterfaceGpu& render = game.device.overlayLibrary()->renderInterface();
    std::vector<double> times;
    std::uint64_t uploads = 0;
    for (int frame = 0; frame < kWarmup + kFrames; ++frame) {
        runtime.frame += changing ? 1 : 0;
        const std::uint64_t before = render.uploads();
        SDL_GPUCommandBuffer* commands = game.device.acquire();
        SDL_GPUColorTargetInfo colour{};
        colour.texture = target;
        colour.load_op = SDL_GPU_LOADOP_CLEAR;
        colour.store_op = SDL_GPU_STOREOP_STORE;
        const double start = threadCpuMs();
        game.overlay.newFrame();
        SDL_GPURenderPass* pass = SDL_BeginGPURenderPass(commands, &colour, 1, nullptr);
        game.overlay.recordGpu(commands, pass, width, height);
        SDL_EndGPURenderPass(pass);
        const double spent = threadCpuMs() - start;
        game.device.submitAndWait(commands, "overlay bench");
        if (frame >= kWarmup) {
            times.push_back(spent);
            uploads += render.uploads() - before;
        }
    }
    std::sort(times.begin(), times.end());
    return {times[times.size() / 2], times.back(), static_cast<double>(uploads) / kFrames};
}

}  // namespace

int main(int, char** argv) {
    testsupport::needDisplay("overlay_bench", argv);
    if (std::getenv("ORVANTA_ASSET_DIR") == nullptr) {
        keplin::cvar::find("ORVANTA_ASSET_DIR")->apply(ORVANTA_BUILT_ASSETS, keplin::cvar::Layer::runtime);
    }
    CountingRuntime runtime;
    Game game(runtime);
    game.render().bringUp();
    if (!game.overlay.hasMenu()) {
        std::printf("overlay bench: the overlay has no menu (see the log)\n");
        return 1;
    }
    const psx::present::PixelSize size = game.device.sinkSize();
    SDL_GPUTexture* target = game.device.makeTexture(size, game.device.sinkFormat(), SDL_GPU_TEXTUREUSAGE_COLOR_TARGET);
    game.overlay.setVisible(true);
    game.overlay.menu()->tab_bar()->select(kDebugTab);

    std::printf("overlay with the menu shown at %dx%d, %d frames (goal: under %.1f ms, no upload while unchanged)\n",
                size.width, size.height, kFrames, kGoalMs);
    for (const bool changing : {false, true}) {
        const Figures figures = measure(game, target, size.width, size.height, runtime, changing);
        std::printf("  %-22s CPU median %.3f ms, worst %.3f ms, uploads %.2f per frame%s\n",
                    changing ? "a readout changing:" : "unchanged:", figures.medianMs, figures.worstMs,
                    figures.uploadsPerFrame, figures.medianMs < kGoalMs ? "" : "  (over the goal)");
    }
    game.device.release(target);
    return 0;
}
