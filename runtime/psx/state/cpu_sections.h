#pragma once

#include <optional>
#include <string>
#include <vector>

#include "cpu/ImageIdentity.h"
#include "psx/platform/BlobReader.h"
#include "psx/platform/BlobWriter.h"

class Core;

// The processor side of a save state: the "cpu", "ram", "images",
// "scratchpad" and "gte" sections. Writers never fail; every reader decodes
// and checks its whole payload before it stores anything.
namespace psx::state {

inline constexpr std::uint8_t kCpuLayout = 4;
inline constexpr std::uint8_t kImagesLayout = 1;
// No machine holds more code images, nor an image more ranges.
inline constexpr std::uint32_t kMaxResidencies = 4096;
inline constexpr std::uint32_t kMaxImageRanges = 4096;

void writeCpuSection(const Core& core, psx::platform::BlobWriter& writer);
bool readCpuSection(Core& core, psx::platform::BlobReader& reader, std::string& error);

void writeRamSection(const Core& core, psx::platform::BlobWriter& writer);
bool readRamSection(Core& core, psx::platform::BlobReader& reader, std::string& error);

void writeImagesSection(const Core& core, psx::platform::BlobWriter& writer);
bool readImagesSection(Core& core, psx::platform::BlobReader& reader, std::string& error);
// The residencies an "images" payload lists, each range non-empty inside main RAM.
std::optional<std::vector<psx::cpu::ImageDescription>> decodeImagesSection(psx::platform::BlobReader& reader,
                                                                           std::string& error);

void writeScratchpadSection(const Core& core, psx::platform::BlobWriter& writer);
bool readScratchpadSection(Core& core, psx::platform::BlobReader& reader, std::string& error);

void writeGteSection(Core& core, psx::platform::BlobWriter& writer);
bool readGteSection(Core& core, psx::platform::BlobReader& reader, std::string& error);

}  // namespace psx::state
