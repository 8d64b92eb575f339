/*
 * C entry points for gpu.h, all working on one process-wide GpuCore held in `gpu`. Each function
 * checks that pointer first, so a call before GPU_Init or after GPU_Destroy does nothing and
 * returns a neutral value. Port writes and reads are routed by bit 2 of the address to GP1 or GP0
 * (status or GPUREAD). Saving finishes drawing, then frames the core with a magic and version.
 * Loading reads into a fresh core and moves it into the live one only on success. GPU_Update turns
 * absolute time stamps into elapsed ticks for the core's video timing.
 */
#include "kit/gpu/gpu.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>

#include "kit/common/StateFrame.h"
#include "kit/gpu/GpuCore.h"

extern "C" {
uint64_t orvanta_gpu_census[16] = {};
}

namespace {

std::unique_ptr<kit::gpu::GpuCore> gpu;

constexpr kit::StateMagic kStateMagic = {'O', 'R', 'V', 'G', 'P', 'U', 'K', 'T'};
constexpr std::uint32_t kStateVersion = 1;

int saveState(KitStateStream& stream, kit::gpu::GpuCore& core) {
    // Drawing under way is finished first, so the saved VRAM holds the results of every command
    // accepted so far.
    core.finishDrawing();
    return kit::writeFramedState(stream, kStateMagic, kStateVersion, core) ? 1 : 0;
}

int loadState(KitStateStream& stream) {
    // The state is read into a separate core, so a failed or partial read leaves the live `gpu` as
    // it was.
    auto loaded = std::make_unique<kit::gpu::GpuCore>();
    if (!kit::readFramedState(stream, kStateMagic, kStateVersion, *loaded)) {
        return 0;
    }
    // The live object is kept and filled from the loaded one rather than replaced, so pointers to
    // it stay valid.
    gpu->replaceWith(std::move(*loaded));
    return 1;
}

}  // namespace

extern "C" int GPU_Init(int, int, int, int) {
    // A second GPU_Init keeps the existing state and reports 0.
    if (gpu) {
        return 0;
    }
    gpu = std::make_unique<kit::gpu::GpuCore>();
    return 1;
}

extern "C" void GPU_Destroy(void) { gpu.reset(); }

extern "C" void GPU_Power(void) {
    if (gpu) {
        gpu->power();
    }
}

extern "C" int GPU_StateAction(KitStateStream* stream, int load, int) {
    if (!gpu || !stream) {
        return 0;
    }
    return load ? loadState(*stream) : saveState(*stream, *gpu);
}

extern "C" void GPU_StartFrame(void) {}

extern "C" void GPU_ResetTS(void) {
    if (gpu) {
        gpu->lastTimestamp() = 0;
    }
}

// The sums run in 64 bits: a time stamp near either end of int32 neither
// wraps the elapsed time nor the next event, which stops at INT32_MAX.
extern "C" int32_t GPU_Update(int32_t timestamp) {
    if (!gpu) {
        return timestamp;
    }
    const std::int64_t elapsed = std::int64_t{timestamp} - gpu->lastTimestamp();
    // A time stamp at or before the last one runs nothing and keeps the last stamp: with the last
    // at 100 and `timestamp` 40, elapsed is -60.
    if (elapsed > 0) {
        gpu->lastTimestamp() = timestamp;
        // `run` returns how many fields ended in the elapsed ticks; the host is asked to exit once
        // per field, so two field ends give two calls.
        for (unsigned fields = gpu->run(static_cast<std::uint32_t>(elapsed)); fields > 0; --fields) {
            PSX_RequestMLExit();
        }
    }
    const std::int64_t next = std::int64_t{timestamp} + gpu->ticksToFieldEnd();
    // The next field end is clamped to int32: a stamp of INT32_MAX - 10 with 1000 ticks to go
    // returns INT32_MAX.
    return static_cast<std::int32_t>(std::min<std::int64_t>(next, std::numeric_limits<std::int32_t>::max()));
}

extern "C" void GPU_Write(int32_t, uint32_t address, uint32_t value) {
    if (!gpu) {
        return;
    }
    // GP1 sits 4 bytes above GP0 (0x1F801814 against 0x1F801810), so bit 2 alone picks the port.
    if ((address & 4) != 0) {
        gpu->writeGp1(value);
    } else {
        gpu->writeGp0(value);
    }
}

extern "C" uint32_t GPU_Read(int32_t, uint32_t address) {
    if (!gpu) {
        return 0;
    }
    return (address & 4) != 0 ? gpu->status() : gpu->readData();
}

extern "C" uint16_t* GPU_get_vram(void) { return gpu ? gpu->vram() : nullptr; }

extern "C" const uint16_t* orvanta_gpu_unsettled_vram(void) { return gpu ? gpu->unsettledVram() : nullptr; }

extern "C" void orvanta_gpu_settle(int32_t x, int32_t y, int32_t width, int32_t height) {
    if (gpu) {
        gpu->settle(x, y, width, height);
    }
}

extern "C" uint32_t orvanta_gpu_capture(int32_t x, int32_t y, int32_t width, int32_t height) {
    return gpu ? gpu->capture(x, y, width, height) : 0;
}

extern "C" const uint16_t* orvanta_gpu_captured(uint32_t capture) { return gpu ? gpu->captured(capture) : nullptr; }

extern "C" void orvanta_gpu_release_captures(void) {
    if (gpu) {
        gpu->releaseCaptures();
    }
}

extern "C" uint32_t GPU_GetCommandState(void) { return gpu ? static_cast<uint32_t>(gpu->phase()) : 0; }

extern "C" void GPU_GetDrawRegisters(GPU_DrawRegisters* out) {
    if (!gpu || !out) {
        return;
    }
    const kit::gpu::DrawRegisters& r = gpu->drawRegisters();
    *out = {r.areaX0,        r.areaY0,        r.areaX1,         r.areaY1,      r.offsetX,     r.offsetY,
            r.pageX(),       r.pageY(),       r.textureDepth(), r.blendMode(), r.windowMaskX, r.windowMaskY,
            r.windowOffsetX, r.windowOffsetY, r.setMask,        r.checkMask,   r.texDisable,  r.texDisableAllowed,
            r.flipX,         r.flipY,         r.dither,         r.dfe};
}

extern "C" void GPU_GetDisplay(GPU_Display* out) {
    if (!gpu || !out) {
        return;
    }
    const kit::gpu::DisplayRegisters& d = gpu->display();
    *out = {d.mode, d.startX, d.startY, d.rangeX1, d.rangeX2, d.rangeY1, d.rangeY2, d.enabled};
}

extern "C" uint32_t GPU_GetInterlaceField(void) { return gpu ? gpu->field() : 0; }

// Both fields are never rasterised together.
extern "C" int GPU_GetBothFields(void) { return 0; }

extern "C" uint32_t GPU_GetClutTag(void) { return gpu ? gpu->clutTag() : kit::gpu::kEmptyClutTag; }

extern "C" const uint16_t* GPU_GetClutCache(void) { return gpu ? gpu->clutCache() : nullptr; }

extern "C" void GPU_SetDitherModel(int on) { kit::gpu::GpuCore::setDitherModel(on != 0); }

extern "C" void orvanta_gpu_set_drawing_thread(int mode) {
    using Placement = kit::gpu::DrawQueue::Placement;
    // Mode 1 picks the own thread and mode 0 the command thread; any other value passes nullopt,
    // leaving the choice to GpuCore.
    kit::gpu::GpuCore::setDrawingPlacement(mode == 1   ? std::optional(Placement::ownThread)
                                           : mode == 0 ? std::optional(Placement::commandThread)
                                                       : std::nullopt);
}

extern "C" uint32_t orvanta_gpu_fifo_depth(void) { return gpu ? gpu->fifoDepth() : 0; }

// Commands already run without a draw-time budget, so there is nothing to grant.
extern "C" void orvanta_gpu_grant_drawtime(void) {}
