#pragma once

#include <optional>
#include <string>

#include "psx/cd/CdController.h"
#include "psx/platform/BlobReader.h"
#include "psx/platform/BlobWriter.h"
#include "psx/state/MachineParts.h"

// The "cdc" section: the CD-ROM controller at register level, so a loaded
// machine continues a command, a sector read or an interrupt where the saved
// one stood. Its deadlines are absolute ticks of the clock the "timing"
// section carries.
namespace psx::state {

inline constexpr std::uint8_t kCdcLayout = 8;

void writeCdcSection(const MachineParts& machine, psx::platform::BlobWriter& writer);
bool readCdcSection(const MachineParts& machine, psx::platform::BlobReader& reader, std::string& error);
// The controller state a payload holds, with every count, position and
// cursor inside the controller's stores; empty with `error` otherwise.
std::optional<psx::cd::CdController::SavedState> decodeCdcSection(psx::platform::BlobReader& reader,
                                                                  std::string& error);

}  // namespace psx::state
