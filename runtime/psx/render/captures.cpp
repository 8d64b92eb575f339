/*
 * Turns picture data into files: an RGBA buffer the caller already read back, a VRAM rectangle the
 * GPU device converts to RGB, or all of VRAM as raw halfwords. A helper also copies VRAM words
 * into a caller's buffer with wrap-around. Each file writer logs one line per call and leaves its
 * reason for failing in `error`, with paths named through HeldPath.
 */
#include "psx/render/captures.h"

#include <string>
#include <vector>

#include <fmt/format.h>

#include "keplin/little_endian.h"
#include "keplin/log.h"
#include "keplin/platform.h"
#include "kit/gpu/hardware.h"
#include "psx/core/Core.h"
#include "psx/debug/image_writer.h"
#include "psx/gpu/device/GpuDevice.h"
#include "psx/platform/Fs.h"
#include "psx/platform/HeldPath.h"

namespace psx::render {
namespace {

constinit const keplin::Channel kVramChannel{"gpu_vram"};
using kit::gpu::kVramHeight;
using kit::gpu::kVramWidth;

// A path as messages name it: one held open by the name it was given.
std::string named(const char* path) { return psx::platform::HeldPath::named(path); }

}  // namespace

bool writePresentShot(std::string_view channel, const char* path, std::span<const std::uint8_t> rgba,
                      psx::present::PixelSize size, bool bgr, std::string& error) {
    // The product is taken in size_t so large sizes cannot overflow int, and the output buffer is
    // sized from it rather than from `rgba`.
    const std::size_t pixels = static_cast<std::size_t>(size.width) * static_cast<std::size_t>(size.height);
    std::vector<std::uint8_t> rgb(pixels * 3);
    // With bgr, input byte 2 is red and byte 0 is blue, so the swap is done by index: a BGRA pixel
    // 10,20,30,255 comes out as 30,20,10.
    const int red = bgr ? 2 : 0;
    const int blue = bgr ? 0 : 2;
    std::size_t lit = 0;
    // The loop stops at whichever runs out first, the pixel count or the RGBA bytes; pixels past a
    // short buffer stay black and count as unlit.
    for (std::size_t i = 0; i < pixels && i * 4 + 3 < rgba.size(); ++i) {
        const std::uint8_t* in = rgba.data() + i * 4;
        std::uint8_t* out = rgb.data() + i * 3;
        out[0] = in[red];
        out[1] = in[1];
        out[2] = in[blue];
        lit += (out[0] | out[1] | out[2]) != 0 ? 1 : 0;
    }
    const double percent = pixels > 0 ? 100.0 * static_cast<double>(lit) / static_cast<double>(pixels) : 0.0;
    if (pixels == 0) {
        error = fmt::format("the picture for {} has no pixels", named(path));
    }
    // An empty picture is refused before any write, and otherwise writeImageRgb24 fills `error`
    // itself; the error line reports the non-black share either way.
    if (pixels == 0 || !psx::debug::writeImageRgb24(path, rgb.data(), size.width, size.height, error)) {
        keplin::error(channel, "nothing captured for {}; the picture was {:.2f}% non-black", named(path), percent);
        return false;
    }
    keplin::info(channel, "wrote {} ({}x{}) non-black {}/{} ({:.2f}%)", named(path), size.width, size.height, lit,
                 pixels, percent);
    return true;
}

bool vramRegion(Core& core, const char* path, psx::gpu::VramRect rect, std::string& error) {
    const psx::gpu::Rgb24Picture picture = core.gpu->picture(rect, false);
    if (picture.rgb.empty()) {
        error = fmt::format("the region ({},{} {}x{}) holds no pixels, nothing written to {}", rect.x, rect.y,
                            rect.width, rect.height, named(path));
    }
    if (picture.rgb.empty() ||
        !psx::debug::writeImageRgb24(path, picture.rgb.data(), picture.width, picture.height, error)) {
        keplin::error(kVramChannel, "nothing captured for {}", named(path));
        return false;
    }
    keplin::info(kVramChannel, "wrote {} ({}x{} @ {},{})", named(path), rect.width, rect.height, rect.x, rect.y);
    return true;
}

void vramWords(Core& core, psx::gpu::VramPoint from, std::span<std::uint16_t> out) {
    if (out.empty()) {
        return;
    }
    const std::span<const std::uint16_t> vram = core.gpu->vram();
    // The double modulo maps negative coordinates into range, so y = -1 becomes row kVramHeight -
    // 1.
    const std::int32_t row = ((from.y % kVramHeight) + kVramHeight) % kVramHeight;
    const std::uint16_t* line = vram.data() + static_cast<std::size_t>(row) * kVramWidth;
    const std::int32_t first = ((from.x % kVramWidth) + kVramWidth) % kVramWidth;
    for (std::size_t i = 0; i < out.size(); ++i) {
        // Only the column wraps, within the one row; the sum is widened to 64 bits so a long `out`
        // cannot overflow it.
        out[i] = line[(first + static_cast<std::int64_t>(i)) % kVramWidth];
    }
}

bool vramRaw(Core& core, const char* path, std::string& error) {
    const std::span<const std::uint16_t> vram = core.gpu->vram();
    std::vector<std::uint8_t> bytes(vram.size() * 2);
    for (std::size_t i = 0; i < vram.size(); ++i) {
        // Each halfword is stored low byte first whatever the host's byte order, two bytes per
        // VRAM word.
        keplin::store_le16(bytes.data() + i * 2, vram[i]);
    }
    // Replaced whole: a link at the path is replaced, never followed.
    if (std::string cause; !keplin::platform::write_file_atomically(
            path, {reinterpret_cast<const char*>(bytes.data()), bytes.size()}, Fs::kReadableByAll, cause)) {
        error = psx::platform::HeldPath::named(fmt::format("could not write {}, nothing written: {}", path, cause));
        keplin::error(kVramChannel, "{}", error);
        return false;
    }
    keplin::info(kVramChannel, "wrote raw {} ({}x{} u16)", named(path), kVramWidth, kVramHeight);
    return true;
}

}  // namespace psx::render
