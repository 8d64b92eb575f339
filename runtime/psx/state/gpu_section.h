#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "psx/frame/CpuTicks.h"
#include "psx/platform/BlobReader.h"
#include "psx/platform/BlobWriter.h"
#include "psx/state/MachineParts.h"

// The "gpu" section: the emulated GPU's kit state and clock, the host
// packets, the record tap with the record in progress, the record canvases'
// windows and the frame presenter with the records it still shows, so the
// first field after a load is drawn from records at once. Each piece is
// written and read by its owner; this frames them.
namespace psx::state {

inline constexpr std::uint8_t kGpuLayout = 10;

bool writeGpuSection(const MachineParts& machine, psx::platform::BlobWriter& writer, std::string& error);
// The pieces are applied as they are read: a refusal part way leaves the
// earlier ones in place.
bool readGpuSection(const MachineParts& machine, psx::platform::BlobReader& reader, std::string& error);

// Why a known GPU clock cannot stand beside the machine's clock: ahead of it,
// or so far behind that the device's catch-up would stall the process; none
// when it can. The reader asks it of the file's clock once the timing section
// is in place.
std::optional<std::string> gpuClockRefusal(std::uint64_t gpuClock, psx::frame::CpuTicks machineTicks);

}  // namespace psx::state
