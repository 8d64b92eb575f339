#pragma once

#include <optional>
#include <string>

#include "psx/core/DmaRegisters.h"
#include "psx/core/Sio0.h"
#include "psx/frame/Timing.h"
#include "psx/platform/BlobReader.h"
#include "psx/platform/BlobWriter.h"
#include "psx/state/MachineParts.h"

class Core;

// The "timing", "dma" and "sio" sections: emulated time with the clock every
// other absolute tick of a state is measured against, the DMA controller, and
// the controller port with the pad's button word. Each reader decodes and
// checks its whole payload before it changes anything.
namespace psx::state {

inline constexpr std::uint8_t kTimingLayout = 8;
inline constexpr std::uint8_t kDmaLayout = 8;
inline constexpr std::uint8_t kSioLayout = 8;

struct SavedTiming {
    psx::frame::Timing::SavedCounters counters;
    psx::frame::Timing::ClockSnapshot clock;
};

struct SavedSio {
    psx::core::Sio0::SavedState port;
    std::uint16_t buttons = 0xFFFF;  // controller port 1, active low
};

void writeTimingSection(const MachineParts& machine, psx::platform::BlobWriter& writer);
bool readTimingSection(const MachineParts& machine, psx::platform::BlobReader& reader, std::string& error);
std::optional<SavedTiming> decodeTimingSection(psx::platform::BlobReader& reader, std::string& error);

void writeDmaSection(Core& core, psx::platform::BlobWriter& writer);
bool readDmaSection(Core& core, psx::platform::BlobReader& reader, std::string& error);
std::optional<psx::dma::DmaRegisters> decodeDmaSection(psx::platform::BlobReader& reader, std::string& error);

void writeSioSection(const MachineParts& machine, psx::platform::BlobWriter& writer);
bool readSioSection(const MachineParts& machine, psx::platform::BlobReader& reader, std::string& error);
std::optional<SavedSio> decodeSioSection(psx::platform::BlobReader& reader, std::string& error);

}  // namespace psx::state
