#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "psx/host/LogoImage.h"
#include "psx/present/logo/LogoTexture.h"
#include "psx/present/record/FrameRecord.h"

namespace psx::present {

// The title's logo cut out of a frame: the record's primitives that sample
// one of the logo textures are drawn again, alone, on a private GPU over a
// copy of the frame's VRAM (1024 x 512 halfwords, row after row), and the
// pixels they covered come back as RGBA with transparency everywhere else.
// None when no such primitive drew a pixel. Changes nothing outside itself.
std::optional<psx::host::LogoImage> drawnLogo(const FrameRecord& record, std::span<const std::uint16_t> vram,
                                              std::span<const LogoTexture> textures);

}  // namespace psx::present
