/*
 * Debug verbs that write pictures of the presented display, the render device and the presents,
 * VRAM regions and RAM to files, plus one that reads raw VRAM halfwords. Each file verb resolves
 * its path through pathOr or requiredPath and stops when that gives none. It then calls one writer
 * that reports failure through an error string, which failed() turns into the reply. Rectangles
 * are clipped to VRAM and pixel reads are capped at 64.
 */
#include "psx/debug/picture_verbs.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>

#include "kit/gpu/hardware.h"
#include "psx/core/Core.h"
#include "psx/debug/Snapshotter.h"
#include "psx/present/display/DisplayPresenter.h"
#include "psx/render/RenderState.h"
#include "psx/render/captures.h"

namespace psx::debug {
namespace {

using kit::gpu::kVramHeight;
using kit::gpu::kVramWidth;

// Caps vkpix and sizes its stack buffer.
constexpr std::size_t kMaxVramPixels = 64;

// The part of the asked rectangle that lies in VRAM: a picture is never
// larger than VRAM, whatever the request's numbers.
psx::gpu::VramRect clippedToVram(std::uint32_t x, std::uint32_t y, std::uint32_t width, std::uint32_t height) {
    // Edges are clamped first, then sizes shrink to fit. For example, x=1000 with width=100 gives
    // left 1000 and width 24; x=2000 gives left 1024 and width 0.
    const std::uint32_t left = std::min<std::uint32_t>(x, kVramWidth);
    const std::uint32_t top = std::min<std::uint32_t>(y, kVramHeight);
    return {static_cast<std::int32_t>(left), static_cast<std::int32_t>(top),
            static_cast<std::int32_t>(std::min<std::uint32_t>(width, kVramWidth - left)),
            static_cast<std::int32_t>(std::min<std::uint32_t>(height, kVramHeight - top))};
}

// The reply of a verb whose file was not written: the writer's reason.
std::string failed(std::string_view verb, const VerbPath& path, std::string_view error) {
    // The verb name prefixes the path's own description of the writer's error.
    return fmt::format("{} FAILED: {}", verb, path.described(error));
}

}  // namespace

void shot(const DebugCommands::Call& call) {
    // When no path results, the verb ends without a reply of its own.
    const std::optional<VerbPath> path = pathOr(call, 1, "scratch/screenshots/dbg.png");
    if (!path) {
        return;
    }
    // error is scoped to the if and read only when the writer fails.
    if (std::string error; !reachOf(call).displayPresenter.shot(path->c_str(), error)) {
        call.reply(failed("shot", *path, error));
        return;
    }
    // Besides the path, the reply names the active render path and the height of the presented
    // rectangle.
    call.reply(fmt::format("shot -> {} [render path = {}] guest_scan={}", path->shown(),
                           psx::present::renderPathName(call.core.renderSubstrate.renderPath),
                           psx::present::DisplayPresenter::presentedRect(call.core).height));
}

void deviceShot(const DebugCommands::Call& call) {
    const std::optional<VerbPath> path = pathOr(call, 1, "scratch/screenshots/dbg_vk.png");
    if (!path) {
        return;
    }
    if (std::string error; !reachOf(call).renderState.shot(path->c_str(), error)) {
        call.reply(failed("vkshot", *path, error));
        return;
    }
    call.reply(fmt::format("vkshot -> {}", path->shown()));
}

void presentShot(const DebugCommands::Call& call) {
    const std::optional<VerbPath> path = pathOr(call, 1, "scratch/screenshots/dbg_present.png");
    if (!path) {
        return;
    }
    if (std::string error; !reachOf(call).renderState.presentShot(path->c_str(), error)) {
        call.reply(failed("pshot", *path, error));
        return;
    }
    call.reply(fmt::format("pshot -> {}", path->shown()));
}

void presentSequence(const DebugCommands::Call& call) {
    // A missing count and a count of 0 both get the usage text.
    const std::uint32_t presents = call.args.number(1).value_or(0);
    if (presents == 0) {
        call.reply("preseq <N> [dir]");
        return;
    }
    // Counts up to and including kMaxPresentSequence are accepted.
    if (presents > kMaxPresentSequence) {
        call.reply(fmt::format("preseq REFUSED: at most {} presents per request", kMaxPresentSequence));
        return;
    }
    const std::optional<VerbPath> directory =
        pathOr(call, 2, "scratch/screenshots/preseq", VerbPath::Use::writeDirectory);
    if (!directory) {
        return;
    }
    if (std::string error;
        !reachOf(call).renderState.preseqArm(static_cast<std::int32_t>(presents), directory->path(), error)) {
        call.reply(failed("preseq", *directory, error));
        return;
    }
    // p%04d.ppm is literal text showing the file-name pattern in the directory.
    call.reply(fmt::format("preseq armed: next {} presents -> {}/p%04d.ppm", presents, directory->shown()));
}

void vramRegion(const DebugCommands::Call& call) {
    // The path is required here, unlike the shot verbs, which fall back to a default.
    const std::optional<VerbPath> path = requiredPath(call, 1, "usage: vram <path> [x y w h] (VRAM is 1024x512)");
    if (!path) {
        return;
    }
    // x and y default to 0, and w and h to the whole of VRAM. For example, "vram f 512 256" writes
    // the 512x256 block at (512,256).
    const psx::gpu::VramRect rect =
        clippedToVram(call.args.number(2).value_or(0), call.args.number(3).value_or(0),
                      call.args.number(4).value_or(kVramWidth), call.args.number(5).value_or(kVramHeight));
    if (std::string error; !psx::render::vramRegion(call.core, path->c_str(), rect, error)) {
        call.reply(failed("vram", *path, error));
        return;
    }
    call.reply(fmt::format("vram ({},{} {}x{}) -> {}", rect.x, rect.y, rect.width, rect.height, path->shown()));
}

void vramRaw(const DebugCommands::Call& call) {
    const std::optional<VerbPath> path = requiredPath(call, 1, "usage: vramraw <path>");
    if (!path) {
        return;
    }
    if (std::string error; !psx::render::vramRaw(call.core, path->c_str(), error)) {
        call.reply(failed("vramraw", *path, error));
        return;
    }
    call.reply(fmt::format("vramraw -> {}", path->shown()));
}

void vramPixels(const DebugCommands::Call& call) {
    const std::uint32_t x = call.args.number(1).value_or(0);
    const std::uint32_t y = call.args.number(2).value_or(0);
    // The count is clamped to 64; a count of 0 reads and prints nothing.
    const std::size_t count = std::min<std::size_t>(call.args.number(3).value_or(1), kMaxVramPixels);
    std::array<std::uint16_t, kMaxVramPixels> pixels{};
    psx::render::vramWords(call.core,
                           {static_cast<std::int32_t>(x % kVramWidth), static_cast<std::int32_t>(y % kVramHeight)},
                           std::span(pixels).first(count));
    std::string line = fmt::format("vkpix ({},{} x{}):", x, y, count);
    for (std::size_t i = 0; i < count; ++i) {
        fmt::format_to(std::back_inserter(line), " {:04X}", pixels[i]);
    }
    call.reply(line);
}

void dumpRam(const DebugCommands::Call& call) {
    const std::optional<VerbPath> path = pathOr(call, 1, "scratch/bin/dbg_ram.bin");
    // The sibling ".spad" path must be allowed too, because writeRam also writes the scratchpad
    // beside the RAM file.
    if (!path || !besidePathAllowed(call, *path, ".spad")) {
        return;
    }
    if (std::string error; Snapshotter::writeRam(call.core, path->path(), error)) {
        call.reply(fmt::format("dumpram -> {} (+ .spad)", path->shown()));
    } else {
        call.reply(fmt::format("dumpram: cannot write {}: {}", path->shown(), path->described(error)));
    }
}

}  // namespace psx::debug
