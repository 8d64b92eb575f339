/*
 * Performs configured per-replay-frame debug actions: screenshots and RAM plus scene dumps at
 * chosen pad frames, and guest memory pokes applied every frame. service configures lazily on its
 * first call, sorting the frame lists so each frame is matched by binary search. Outputs are
 * written under scratch paths named by the frame number. Poke entries whose stores are not mapped
 * are dropped once, at configuration.
 */
#include "psx/debug/PadFrameProbes.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>

#include "keplin/log.h"
#include "psx/core/Core.h"
#include "psx/debug/Snapshotter.h"
#include "psx/debug/memory_verbs.h"
#include "psx/debug/scene_log.h"
#include "psx/present/display/DisplayPresenter.h"

namespace psx::debug {
namespace {

constexpr std::string_view kPoke = "poke";
constexpr std::string_view kPadrec = "padrec";

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};

// Sorted so service can find a frame by binary search.
std::vector<std::uint32_t> sorted(std::vector<std::uint32_t> frames) {
    std::ranges::sort(frames);
    return frames;
}

// Sizes 1 and 2 truncate the value to that width; any other size writes the full 32-bit word.
void poke(Core& core, const psx::config::GuestPoke& poke) {
    constexpr auto kSource = psx::cpu::ExecutableWriteSource::mapped_store;
    switch (poke.size) {
        case 1:
            core.mem_w8(poke.address, static_cast<unsigned char>(poke.value), kSource);
            break;
        case 2:
            core.mem_w16(poke.address, static_cast<unsigned short>(poke.value), kSource);
            break;
        default:
            core.mem_w32(poke.address, poke.value, kSource);
            break;
    }
}

// The entries whose stores the machine maps; each other one is refused.
std::vector<psx::config::GuestPoke> mappedPokes(Core& core, std::vector<psx::config::GuestPoke> list) {
    // Each refused entry is logged once and removed, so service never pokes it.
    std::erase_if(list, [&core](const psx::config::GuestPoke& each) {
        if (storeIsMapped(core, each.address, each.size)) {
            return false;
        }
        keplin::error(kPoke,
                      "ORVANTA_GUEST_POKE entry {0:08X}:{1:X}:{2} REFUSED: {0:08X}+{2} is not guest RAM, scratchpad or "
                      "a device register; it is not poked",
                      each.address, each.value, each.size);
        return true;
    });
    return list;
}

}  // namespace

void PadFrameProbes::configure() {
    configured = true;
    // Unparseable text leaves the poke list empty; each accepted entry is logged once here.
    if (std::optional<std::vector<psx::config::GuestPoke>> list = psx::config::guest_poke()) {
        pokes = mappedPokes(core_, std::move(*list));
    } else {
        keplin::error(kPoke,
                      "ORVANTA_GUEST_POKE={} REFUSED: expected <hexaddr>:<hexval>[:1|2|4] separated by commas; nothing "
                      "is poked",
                      psx::config::guest_poke_text());
    }
    for (const psx::config::GuestPoke& each : pokes) {
        keplin::info(kPoke, "every frame: [{:08X}] = {:X} ({} byte(s))", each.address, each.value, each.size);
    }
    shotFrames = sorted(psx::config::pad_shot_frames());
    dumpFrames = sorted(psx::config::pad_dump_frames());
}

void PadFrameProbes::service(unsigned padFrame) {
    if (!configured) {
        configure();
    }
    const std::string n = std::to_string(padFrame);
    // Only frames listed in configuration act; other frames just receive the pokes.
    if (std::ranges::binary_search(shotFrames, padFrame)) {
        const std::string path = "scratch/screenshots/padshot_" + n + ".ppm";
        std::string error;  // the writer logs it
        presenter_.shot(path.c_str(), error);
        keplin::info(kPadrec, "shot at replay-frame {} -> {}", padFrame, path);
    }
    if (std::ranges::binary_search(dumpFrames, padFrame)) {
        std::string error;
        Snapshotter::writeRam(core_, "scratch/bin/padram_" + n + ".bin", error);
        // The RAM image is written whether or not this file opens; if it fails to open, the scene
        // dump is skipped.
        const std::unique_ptr<std::FILE, FileCloser> scene(
            std::fopen(("scratch/bin/padscene_" + n + ".txt").c_str(), "w"));
        if (scene) {
            dumpScene(core_, scene.get());
        }
    }
    // Pokes run after the captures in each call, so a frame's shot and dumps precede that call's
    // pokes.
    for (const psx::config::GuestPoke& each : pokes) {
        poke(core_, each);
    }
}

}  // namespace psx::debug
