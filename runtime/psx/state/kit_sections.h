#pragma once

#include <string>

#include "psx/platform/BlobReader.h"
#include "psx/platform/BlobWriter.h"
#include "psx/state/MachineParts.h"

// The "kit.spu" section (the kit's SPU bytes after a layout byte and their
// length, then the SPU front's field run) and the "kit.mdec" section (the
// kit's MDEC bytes, nothing else).
namespace psx::state {

inline constexpr std::uint8_t kKitSpuLayout = 1;

bool writeKitSpuSection(const MachineParts& machine, psx::platform::BlobWriter& writer, std::string& error);
bool readKitSpuSection(const MachineParts& machine, psx::platform::BlobReader& reader, std::string& error);
bool writeKitMdecSection(const MachineParts& machine, psx::platform::BlobWriter& writer, std::string& error);
bool readKitMdecSection(const MachineParts& machine, psx::platform::BlobReader& reader, std::string& error);

}  // namespace psx::state
