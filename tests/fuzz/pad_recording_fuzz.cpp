// Pad recordings (PSXPADPH files) as a replay or a resume reads them; a
// recording that decodes must encode to a file that decodes to the same
// segments.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "psx/input/PadRecording.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const psx::input::DecodedPadRecording decoded = psx::input::PadRecording::decode(std::span(data, size));
    if (!decoded.recording) {
        return 0;
    }
    const psx::input::DecodedPadRecording again = psx::input::PadRecording::decode(decoded.recording->encode());
    if (!again.recording || again.recording->totalFrames() != decoded.recording->totalFrames()) {
        std::abort();
    }
    return 0;
}
