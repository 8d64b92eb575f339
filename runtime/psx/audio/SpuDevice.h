#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "kit/spu/spu.h"
#include "psx/platform/KitDeviceInstance.h"

class Core;

namespace psx::platform {
class BlobReader;
class BlobWriter;
}  // namespace psx::platform

namespace psx::audio {

// The console's sound processor as the machine sees it: the kit's SPU state of
// one Game, kept in step with emulated CPU time one display field at a time
// (the field run), with key-on/key-off coalescing, the SPU interrupt line and
// the register-write diagnostics. The bus, DMA and audio output reach it
// through the facade psx::audio::spu, which works on the bound device.
class SpuDevice : private psx::platform::KitDeviceInstance<&SPU_NewState, &SPU_FreeState, &SPU_BindState, &SPU_Power> {
public:
    // Register writes seen while the "spu" channel is on.
    struct WriteCounters {
        std::uint64_t writes = 0;
        std::uint64_t dataPort = 0;
        std::uint64_t voice = 0;
        std::uint64_t keyOff = 0;
        std::uint64_t mainVolume = 0;
        std::uint64_t cdVolume = 0;
        std::uint32_t transferAddress = 0;  // bytes, for log lines only
        std::uint64_t dmaWriteCalls = 0;
        std::uint64_t dmaWords = 0;
    };

    // The pacing of the kit within the current display field. Pending key
    // words: key-on low, key-on high, key-off low, key-off high, written since
    // the kit's last step.
    struct FieldRun {
        std::array<std::uint16_t, 4> pendingKeys{};
        bool active = false;
        bool hasPrev = false;
        std::uint64_t start = 0;  // CPU tick where the field's SPU time begins
        std::int32_t fieldLen = 0;
        std::int32_t advanced = 0;   // clocks the kit has run since start
        std::int32_t nextEvent = 0;  // the kit's last answer: clocks to its next step
    };

    static constexpr std::uint32_t kIrqLineBit = 1u << 9;
    // One 44,100 Hz frame of the 33,868,800 Hz CPU clock.
    static constexpr std::int32_t kClocksPerFrame = 768;
    // The longest display field a video standard plans (PAL, 680,823.46 CPU clocks).
    static constexpr std::int32_t kLongestFieldClocks = 680'824;
    // The most a field run can have advanced: the catch-up limit of two field
    // lengths, plus a kit frame for every key write forced through in a
    // field (at most one write per CPU clock). Far inside int32.
    static constexpr std::int32_t kMostAdvancedClocks = kLongestFieldClocks * (2 + kClocksPerFrame);

    SpuDevice();

    // The device of the machine whose kit state is bound, or null.
    static SpuDevice* bound();

    // Serves `core` from now on and makes this state the kit's bound one,
    // powering it on the first time (the frame-loop shell and the state layer
    // bind a machine this way).
    void bind(Core& core);
    // Unbinds the kit when this device is the bound one.
    void release();
    // The kit's SPU_Init and SPU_Power on this device's own state; whatever
    // was bound before stays bound.
    void resetKit();
    using KitDeviceInstance::isBound;
    using KitDeviceInstance::powered;

    // Register and DMA access (the facade's operations on the bound device).
    std::uint16_t read(std::uint32_t address);
    void write(std::uint32_t address, std::uint32_t value);
    void dmaWrite(const std::uint32_t* words, int count);
    int dmaRead(std::uint32_t* words, int count);

    // Brackets of one display field, from the audio output.
    void beginField(std::uint64_t now, std::int32_t fieldClocks);
    void finishField(std::int32_t clocks);

    // The interrupt line: bit 9 follows `level`; a rising edge raises
    // interrupt 9 on `core`.
    void setIrqLine(Core& core, bool level);

    // The field run as the "kit.spu" save-state section carries it after the
    // kit's own bytes.
    void saveField(psx::platform::BlobWriter& writer) const;
    bool loadField(psx::platform::BlobReader& reader, std::string& error);

    Core* core() const { return core_; }
    std::uint32_t lineLevels() const { return lineLevels_; }
    const WriteCounters& counters() const { return counters_; }
    const FieldRun& fieldRun() const { return run_; }

private:
    void catchUp();
    void advanceKit(std::int32_t clocks);
    void addAdvanced(std::int32_t clocks);
    void coalesceKeyWrite(std::uint32_t offset, std::uint16_t value);
    void noteWrite(std::uint32_t offset, std::uint16_t value);
    void traceWrite(std::uint32_t offset, std::uint16_t value) const;

    std::uint32_t lineLevels_ = 0;
    WriteCounters counters_;
    std::uint32_t backtraceOffset_ = 0;
    bool backtraceEnabled_ = false;
    FieldRun run_;
    Core* core_ = nullptr;
};

}  // namespace psx::audio
