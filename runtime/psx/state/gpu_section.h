#pragma once

#include <string>

#include "psx/platform/BlobReader.h"
#include "psx/platform/BlobWriter.h"

class Game;

// The "gpu" section: the emulated GPU's kit state and clock, the host
// packets, the record tap with the record in progress, the record canvases'
// windows and the frame presenter with the records it still shows, so the
// first field after a load is drawn from records at once. Each piece is
// written and read by its owner; this frames them.
namespace psx::state {

inline constexpr std::uint8_t kGpuLayout = 10;

bool writeGpuSection(Game& game, psx::platform::BlobWriter& writer, std::string& error);
// The pieces are applied as they are read: a refusal part way leaves the
// earlier ones in place.
bool readGpuSection(Game& game, psx::platform::BlobReader& reader, std::string& error);

}  // namespace psx::state
