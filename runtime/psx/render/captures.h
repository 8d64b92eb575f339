#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "psx/gpu/VramPoint.h"
#include "psx/gpu/VramRect.h"
#include "psx/present/PixelSize.h"

class Core;

// Pictures and VRAM read back into files; each logs one line naming what it
// wrote, or why it wrote nothing, and leaves that reason in `error` too.
namespace psx::render {

// RGBA (or BGRA when `bgr`) pixels as an RGB picture file.
bool writePresentShot(std::string_view channel, const char* path, std::span<const std::uint8_t> rgba,
                      psx::present::PixelSize size, bool bgr, std::string& error);
// The GPU device's picture of the rectangle, as 15-bit colour.
bool vramRegion(Core& core, const char* path, psx::gpu::VramRect rect, std::string& error);
// out.size() halfwords of VRAM row `from.y` from column `from.x` on; columns
// wrap at the row's end and rows at VRAM's.
void vramWords(Core& core, psx::gpu::VramPoint from, std::span<std::uint16_t> out);
// The whole VRAM as little-endian halfwords, row by row.
bool vramRaw(Core& core, const char* path, std::string& error);

}  // namespace psx::render
