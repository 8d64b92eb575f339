// Guest GPU streams into the device with its record tap. An input is a list
// of five-byte steps, a kind byte and a little-endian word: a GP0 write, a
// GP1 write, a GPUREAD or GPUSTAT read (the word advancing the clock), or a
// seal. Whenever the kit is idle the tap must be in step with it, and every
// sealed record must validate and save the bytes it loads from.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "keplin/little_endian.h"
#include "keplin/log.h"
#include "psx/gpu/device/GpuDevice.h"
#include "psx/platform/BlobReader.h"
#include "psx/platform/BlobWriter.h"
#include "psx/present/record/FrameRecord.h"

namespace {

using psx::gpu::CommandState;
using psx::gpu::GpuDevice;
using psx::present::FrameRecord;

std::vector<std::uint8_t> saved(const FrameRecord& record) {
    psx::platform::BlobWriter writer;
    record.save(writer);
    return writer.take();
}

void checkSealed(GpuDevice& device) {
    FrameRecord sealed;
    device.sealRecord(sealed);
    std::string error;
    FrameRecord checked = sealed;
    const std::vector<std::uint8_t> bytes = saved(sealed);
    psx::platform::BlobReader reader(bytes);
    FrameRecord loaded;
    if (!checked.validate(error) || !loaded.load(reader, error) || saved(loaded) != bytes) {
        std::abort();
    }
}

void checkInStep(const GpuDevice& device) {
    const bool idle = device.lastProbe().commandState == CommandState::idle && device.lastProbe().fifoDepth == 0;
    if (idle && !device.tap().synced()) {
        std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const bool quiet = (keplin::set_sink([](keplin::Level, std::string_view) {}), true);
    (void)quiet;
    GpuDevice device;
    psx::frame::CpuTicks ticks = 0;
    for (std::size_t at = 0; at + 5 <= size; at += 5) {
        const std::uint32_t word = keplin::load_le32(data + at + 1);
        switch (data[at] % 5) {
            case 0:
                device.gp0(word, {});
                break;
            case 1:
                device.gp1(word, ticks);
                break;
            case 2:
                device.read();
                break;
            case 3:
                ticks += word & 0xFFFFF;
                device.status(ticks);
                break;
            default:
                checkSealed(device);
                break;
        }
        checkInStep(device);
    }
    checkSealed(device);
    return 0;
}
