#include "psx/state/gpu_section.h"

#include <limits>
#include <optional>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "keplin/fatal.h"
#include "kit/gpu/hardware.h"
#include "psx/core/Core.h"
#include "psx/frame/DisplayFieldRate.h"
#include "psx/frame/EmulatedTime.h"
#include "psx/frame/FramePresenter.h"
#include "psx/frame/Timing.h"
#include "psx/gpu/device/GpuDevice.h"
#include "psx/render/CanvasWindows.h"
#include "psx/render/RenderState.h"
#include "psx/state/section_transfer.h"

namespace psx::state {
namespace {

constexpr const char* kCanvasError = "gpu section: a record canvas's buffer or windows do not decode";

// A canvas's fields in file order, for both directions.
template <class Archive>
void transfer(Archive& a, psx::render::CanvasWindows& canvas) {
    a.i32(canvas.area.x0);
    a.i32(canvas.area.y0);
    a.i32(canvas.area.x1);
    a.i32(canvas.area.y1);
    a.i32(canvas.first.left);
    a.i32(canvas.first.right);
    a.i32(canvas.leftMargin);
    a.i32(canvas.rightMargin);
}

// A canvas's buffer lies inside VRAM and is not empty; the widened canvas's
// margins never reach inwards. The first pair may: it is the picture's own.
bool validCanvas(const psx::render::CanvasWindows& canvas) {
    const psx::gpu::RecordRect& area = canvas.area;
    return area.x0 >= 0 && area.x0 < area.x1 && area.x1 <= kit::gpu::kVramWidth && area.y0 >= 0 && area.y0 < area.y1 &&
           area.y1 <= kit::gpu::kVramHeight && canvas.leftMargin >= 0 && canvas.rightMargin >= 0;
}

// The most a GPU clock may lag the machine's in a file: one field of the
// longest rate the machine runs. A state brings its GPU to the machine's time
// when it is written, and a field's catch-up is no more than a status read
// costs a running machine.
psx::frame::CpuTicks mostGpuClockLag() {
    return psx::frame::displayFieldCpuTicks(1, 1, psx::frame::kPalFieldRate.milliHz());
}

}  // namespace

std::optional<std::string> gpuClockRefusal(std::uint64_t gpuClock, psx::frame::CpuTicks machineTicks) {
    if (gpuClock > machineTicks) {
        return fmt::format("gpu section: the GPU clock {} is ahead of the machine's clock {}", gpuClock, machineTicks);
    }
    if (machineTicks - gpuClock > mostGpuClockLag()) {
        return fmt::format(
            "gpu section: the GPU clock {} is {} ticks behind the machine's clock {}; a state holds it at most {} "
            "(a field) behind",
            gpuClock, machineTicks - gpuClock, machineTicks, mostGpuClockLag());
    }
    return std::nullopt;
}

bool writeGpuSection(const MachineParts& machine, psx::platform::BlobWriter& writer, std::string& error) {
    error.clear();
    psx::gpu::GpuDevice& gpu = *machine.core.gpu;
    std::vector<psx::render::CanvasWindows> canvases = machine.renderState.canvasWindows();
    if (canvases.size() > std::numeric_limits<std::uint8_t>::max()) {
        keplin::fatal("state", "the record renderer holds {} canvases; a state carries at most 255", canvases.size());
    }
    // The device runs its video timing lazily, on a status read or a GP1
    // write; the file holds it at the machine's time, so a load can refuse a
    // clock whose catch-up would not end.
    if (gpu.clockTicks()) {
        gpu.advanceTo(machine.timing.emulatedCpuTicks());
    }
    writer.u8(kGpuLayout);
    writer.blob(gpu.saveState());
    const std::optional<std::uint64_t> clock = gpu.clockTicks();
    writer.boolean(clock.has_value());
    writer.u64(clock.value_or(0));
    machine.core.hostPackets.save(writer);
    gpu.tap().save(writer);
    writer.u8(static_cast<std::uint8_t>(canvases.size()));
    SectionSave save(writer);
    for (psx::render::CanvasWindows& canvas : canvases) {
        transfer(save, canvas);
    }
    machine.framePresenter.save(writer);
    return true;
}

bool readGpuSection(const MachineParts& machine, psx::platform::BlobReader& reader, std::string& error) {
    if (!reader.expectLayout("gpu", kGpuLayout, error)) {
        return false;
    }
    const std::vector<std::uint8_t> stream = reader.blob();
    const bool clockKnown = reader.boolean();
    const std::uint64_t clock = reader.u64();
    if (!reader.decoded("gpu", error)) {
        return false;
    }
    // A load reads the timing section before this one: the machine's clock is the file's.
    if (clockKnown) {
        if (std::optional<std::string> refusal = gpuClockRefusal(clock, machine.timing.emulatedCpuTicks())) {
            error = std::move(*refusal);
            return false;
        }
    }
    psx::gpu::GpuDevice& gpu = *machine.core.gpu;
    if (!gpu.loadState(stream, clockKnown ? std::optional(clock) : std::nullopt)) {
        error = "the GPU device did not accept its " + std::to_string(stream.size()) + "-byte state stream";
        return false;
    }
    if (!machine.core.hostPackets.load(reader, error)) {
        return false;
    }
    psx::gpu::TapResume resume;
    if (!psx::gpu::Gp0RecordTap::read(reader, resume, error)) {
        return false;
    }
    gpu.tap().resume(std::move(resume));

    const std::uint8_t count = reader.u8();
    std::vector<psx::render::CanvasWindows> canvases(count);
    SectionLoad load(reader);
    for (psx::render::CanvasWindows& canvas : canvases) {
        transfer(load, canvas);
        if (!reader.ok() || !validCanvas(canvas)) {
            error = kCanvasError;
            return false;
        }
    }
    if (!machine.framePresenter.load(reader, error)) {
        return false;
    }
    if (!reader.decoded("gpu", error)) {
        return false;
    }
    std::vector<psx::present::FrameRecord> records;
    for (const psx::present::FrameRecord* record : machine.framePresenter.heldRecords()) {
        records.push_back(*record);
    }
    machine.renderState.restoreRecords(std::move(canvases), std::move(records));
    return true;
}

}  // namespace psx::state
