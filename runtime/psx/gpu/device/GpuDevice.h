#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "kit/gpu/gpu.h"
#include "psx/cpu/NotedPlace.h"
#include "psx/frame/CpuTicks.h"
#include "psx/gpu/VramRect.h"
#include "psx/gpu/capture/DeviceProbe.h"
#include "psx/gpu/capture/Gp0Origin.h"
#include "psx/gpu/capture/Gp0RecordTap.h"
#include "psx/gpu/device/DisplayArea.h"
#include "psx/gpu/device/Rgb24Picture.h"

namespace psx::gpu {

// The console GPU as the machine sees it: the GP0/GP1 write ports, the
// GPUREAD/GPUSTAT read ports, block DMA and queries of VRAM and the display.
// The drawing is done by the device kit's GPU, which holds one process-wide
// state; each device keeps its own copy parked while another is bound and
// binds it back before every use. After every port access the device brings
// its probe of the kit up to date and hands the access with it to its record
// tap, which turns every GP0 command into entries of the frame record in
// progress.
class GpuDevice {
public:
    // The two census counters taken just before a port access.
    struct CensusMark {
        std::uint64_t commandsDispatched = 0;
        std::uint64_t wordsDropped = 0;
    };

    struct DrawAreaOrigin {
        std::int32_t x0 = 0;
        std::int32_t y0 = 0;
    };

    GpuDevice();
    ~GpuDevice();
    GpuDevice(const GpuDevice&) = delete;
    GpuDevice& operator=(const GpuDevice&) = delete;

    // Makes the kit serve this device; every other operation starts with it.
    void bind() {
        if (sBound != this) {
            takeKit();
        }
    }

    // Inline: a busy field sends tens of thousands of words, most of which
    // read nothing of the kit but its framing and counters.
    void gp0(std::uint32_t word, const Gp0Origin& origin) {
        bind();
        orvanta_gpu_grant_drawtime();
        const CensusMark mark = censusMark();
        GPU_Write(0, GPU_PORT_GP0, word);
        noteAccess(mark);
        // The kit counts its writes of the draw registers, and a GP0 word
        // moves the CLUT tag only by dispatching a command and never the
        // display registers or the interlace field: most words read nothing
        // more.
        if (orvanta_gpu_census[GPU_CENSUS_REGISTER_WRITES] != registerWritesSeen_) {
            followRegisters(lastProbe_.registers.displaySkip);
        }
        if (lastProbe_.commandsRun != 0) {
            lastProbe_.clutTag = GPU_GetClutTag();
        }
        tap_.onGp0(word, origin, lastProbe_);
    }
    void gp1(std::uint32_t word, psx::frame::CpuTicks now);
    std::uint32_t read();
    std::uint32_t status(psx::frame::CpuTicks now);
    // Runs the kit's video timing up to `now`; a time behind the clock (or
    // the first time) only sets the clock.
    void advanceTo(psx::frame::CpuTicks now);

    // The probe of the last port access: what the record tap follows.
    const DeviceProbe& lastProbe() const { return lastProbe_; }

    // The kit's draw registers as a record keeps them.
    present::RecordDrawState drawState();
    // The display field at which the frame's drawing began, kept by the
    // record in progress from its first note.
    void noteDrawEntry(std::uint32_t field);
    void beginChain(std::uint32_t link);
    void endChain();
    void enterSlot(const std::optional<present::OtSlot>& slot, bool descending);
    // Hands the finished record to the caller and starts the next one.
    void sealRecord(present::FrameRecord& out) { tap_.seal(out); }
    bool hasUnsealedWork() const { return tap_.hasPendingWork(); }
    Gp0RecordTap& tap() { return tap_; }
    const Gp0RecordTap& tap() const { return tap_; }

    // Writes pixels into VRAM through GP0 A0, like any upload.
    void loadImage(VramRect rect, std::span<const std::uint16_t> pixels, std::uint32_t writer);
    std::span<std::uint16_t> vram();
    DisplayArea displayArea();
    DrawAreaOrigin drawAreaOrigin();
    Rgb24Picture picture(VramRect rect, bool depth24);

    // The kit's state in its own format, and its restoration with the clock;
    // false, changing nothing, when the kit refuses the bytes.
    std::vector<std::uint8_t> saveState();
    bool loadState(std::span<const std::uint8_t> bytes, std::optional<std::uint64_t> clock);
    std::optional<std::uint64_t> clockTicks() const;

    // The kit asked to end its frame: marks the bound device.
    static void noteFieldEnd();

private:
    // Parks the bound device's kit state and restores (or powers up) this one's.
    void takeKit();
    void startFrame();
    CensusMark censusMark() const {
        return {orvanta_gpu_census[GPU_CENSUS_DISPATCHED], orvanta_gpu_census[GPU_CENSUS_DROPPED]};
    }
    // The access's own counters and the kit's framing state into the probe.
    void noteAccess(CensusMark mark) {
        lastProbe_.commandState = commandStateOf(GPU_GetCommandState());
        lastProbe_.fifoDepth = orvanta_gpu_fifo_depth();
        lastProbe_.commandsRun =
            static_cast<std::uint32_t>(orvanta_gpu_census[GPU_CENSUS_DISPATCHED] - mark.commandsDispatched);
        lastProbe_.wordDropped = orvanta_gpu_census[GPU_CENSUS_DROPPED] != mark.wordsDropped;
    }
    static CommandState commandStateOf(std::uint32_t kitState) {
        switch (kitState) {
            case GPU_COMMAND_POLYLINE:
                return CommandState::polyLine;
            case GPU_COMMAND_QUAD_HALF:
                return CommandState::quadSecondHalf;
            case GPU_COMMAND_UPLOAD:
                return CommandState::upload;
            case GPU_COMMAND_READBACK:
                return CommandState::readBack;
            default:
                return CommandState::idle;
        }
    }
    // An access other than a GP0 word may change anything the probe holds.
    void finishAccess(CensusMark mark);
    // Reads what the kit holds beyond the access's own counters into the probe.
    void followKit();
    void followRegisters(std::int32_t skip);

    std::vector<std::uint8_t> parked_;
    bool powered_ = false;
    bool clockKnown_ = false;
    psx::frame::CpuTicks clock_ = 0;
    bool fieldEnded_ = false;
    DeviceProbe lastProbe_;
    // The kit's draw registers as last read, before their conversion.
    GPU_DrawRegisters kitRegisters_{};
    bool kitRegistersRead_ = false;
    // The kit's count of register writes when the registers were last read.
    std::uint64_t registerWritesSeen_ = 0;
    Gp0RecordTap tap_;

    static GpuDevice* sBound;
    static unsigned sLive;
};

}  // namespace psx::gpu
