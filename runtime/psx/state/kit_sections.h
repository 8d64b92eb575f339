#pragma once

#include <string>

#include "psx/platform/BlobReader.h"
#include "psx/platform/BlobWriter.h"

class Game;

// The "kit.spu" section (the kit's SPU bytes after a layout byte and their
// length, then the SPU front's field run) and the "kit.mdec" section (the
// kit's MDEC bytes, nothing else).
namespace psx::state {

inline constexpr std::uint8_t kKitSpuLayout = 1;

bool writeKitSpuSection(Game& game, psx::platform::BlobWriter& writer, std::string& error);
bool readKitSpuSection(Game& game, psx::platform::BlobReader& reader, std::string& error);
bool writeKitMdecSection(Game& game, psx::platform::BlobWriter& writer, std::string& error);
bool readKitMdecSection(Game& game, psx::platform::BlobReader& reader, std::string& error);

}  // namespace psx::state
