#include "psx/audio/SpuDevice.h"

#include <algorithm>
#include <cstdint>
#include <span>

#include <fmt/format.h>

#include "keplin/host_backtrace.h"
#include "keplin/log.h"
#include "psx/config/diagnostic_config.h"
#include "psx/core/Core.h"
#include "psx/core/IrqBit.h"
#include "psx/frame/Timing.h"
#include "psx/platform/BlobReader.h"
#include "psx/platform/BlobWriter.h"

namespace psx::audio {

namespace {

constinit const keplin::Channel kSpu{"spu"};
constexpr const char* kBacktraceChannel = "spubt";
constexpr int kBacktraceFrames = 32;
constexpr std::uint64_t kSummaryEvery = 20'000;

constexpr std::uint32_t kMainVolumeLeft = 0x180;
constexpr std::uint32_t kMainVolumeRight = 0x182;
constexpr std::uint32_t kKeyOnLow = 0x188;
constexpr std::uint32_t kKeyOnHigh = 0x18A;
constexpr std::uint32_t kKeyOffLow = 0x18C;
constexpr std::uint32_t kKeyOffHigh = 0x18E;
constexpr std::uint32_t kTransferAddress = 0x1A6;
constexpr std::uint32_t kDataPort = 0x1A8;
constexpr std::uint32_t kControl = 0x1AA;
constexpr std::uint32_t kCdVolumeLeft = 0x1B0;
constexpr std::uint32_t kCdVolumeRight = 0x1B2;

bool isKeyRegister(std::uint32_t offset) { return offset >= kKeyOnLow && offset <= kKeyOffHigh && offset % 2 == 0; }

bool isReverbRegister(std::uint32_t offset) {
    return offset == 0x184 || offset == 0x186 || offset == 0x198 || offset == 0x19A || offset == 0x1A2 ||
           (offset >= 0x1C0 && offset <= 0x1FF);
}

void logVoiceWrite(std::uint32_t offset, std::uint16_t value) {
    const std::uint32_t voice = offset >> 4;
    switch (offset & 0xF) {
        case 0x4:
            keplin::debug(kSpu, "[spudbg] V{:02} pitch={:04X}", voice, value);
            break;
        case 0x6:
            keplin::debug(kSpu, "[spudbg] V{:02} start={:04X}", voice, value);
            break;
        case 0x8:
        case 0xA:
            keplin::debug(kSpu, "[spudbg] V{:02} adsr{}={:04X}", voice, (offset & 0xF) == 0x8 ? 1 : 2, value);
            break;
        default:
            break;
    }
}

}  // namespace

SpuDevice::SpuDevice() {
    if (const std::optional<std::uint32_t> offset = psx::config::spu_write_backtrace()) {
        backtraceOffset_ = *offset;
        backtraceEnabled_ = true;
    }
}

SpuDevice* SpuDevice::bound() { return static_cast<SpuDevice*>(KitDeviceInstance::bound()); }

void SpuDevice::bind(Core& core) {
    core_ = &core;
    bindKitState();
}

void SpuDevice::release() { KitDeviceInstance::release(); }

// Resetting whatever state happens to be bound would reset another machine's
// sound processor (the title picker's) while this one boots.
void SpuDevice::resetKit() {
    KitDeviceInstance* previous = KitDeviceInstance::bound();
    SPU_BindState(kitState());
    SPU_Init();
    SPU_Power();
    SPU_BindState(previous != nullptr ? previous->kitState() : nullptr);
}

std::uint16_t SpuDevice::read(std::uint32_t address) {
    catchUp();
    return SPU_Read(0, address & 0x3FF);
}

void SpuDevice::write(std::uint32_t address, std::uint32_t value) {
    const std::uint32_t offset = address & 0x3FF;
    const auto halfword = static_cast<std::uint16_t>(value);
    catchUp();
    if (kSpu.enabled()) {
        noteWrite(offset, halfword);
    }
    if (backtraceEnabled_ && offset == backtraceOffset_) {
        traceWrite(offset, halfword);
    }
    if (isKeyRegister(offset)) {
        coalesceKeyWrite(offset, halfword);
    }
    SPU_Write(0, offset, halfword);
}

void SpuDevice::dmaWrite(const std::uint32_t* words, int count) {
    catchUp();
    if (kSpu.enabled()) {
        ++counters_.dmaWriteCalls;
        counters_.dmaWords += static_cast<std::uint64_t>(std::max(count, 0));
        keplin::debug(kSpu, "[spudbg] SPU-RAM DMA write: {} words (call {}, total {} words)", count,
                      counters_.dmaWriteCalls, counters_.dmaWords);
    }
    for (int i = 0; i < count; ++i) {
        SPU_WriteDMA(words[i]);
    }
}

int SpuDevice::dmaRead(std::uint32_t* words, int count) {
    catchUp();
    for (int i = 0; i < count; ++i) {
        words[i] = SPU_ReadDMA();
    }
    return count;
}

// Consecutive fields form one timeline; a start that strays by more than a
// field from where the last one ended begins a new one.
void SpuDevice::beginField(std::uint64_t now, std::int32_t fieldClocks) {
    const std::uint64_t expected = run_.hasPrev ? run_.start + static_cast<std::uint64_t>(run_.fieldLen) : now;
    const auto drift = static_cast<std::int64_t>(now - expected);
    run_.start = drift > fieldClocks || drift < -std::int64_t{fieldClocks} ? now : expected;
    run_.active = true;
    run_.hasPrev = true;
    run_.fieldLen = fieldClocks;
}

void SpuDevice::finishField(std::int32_t clocks) {
    if (run_.advanced < clocks) {
        advanceKit(clocks - run_.advanced);
    }
    run_.advanced = std::max(run_.advanced - clocks, 0);
    run_.active = false;
}

void SpuDevice::setIrqLine(Core& core, bool level) {
    const std::uint32_t old = lineLevels_;
    lineLevels_ = level ? old | kIrqLineBit : old & ~kIrqLineBit;
    if ((old & kIrqLineBit) == 0 && level) {
        core.raiseInterrupt(kIrqSpu);
    }
}

void SpuDevice::saveField(psx::platform::BlobWriter& writer) const {
    for (std::uint16_t word : run_.pendingKeys) {
        writer.u16(word);
    }
    writer.boolean(run_.active);
    writer.boolean(run_.hasPrev);
    writer.u64(run_.start);
    writer.i32(run_.fieldLen);
    writer.i32(run_.advanced);
    writer.i32(run_.nextEvent);
}

// A loaded field run replaces the device's only when every field holds: a
// field length or next step beyond any real one would stall a single register
// write for seconds of kit time.
bool SpuDevice::loadField(psx::platform::BlobReader& reader, std::string& error) {
    FieldRun loaded;
    for (std::uint16_t& word : loaded.pendingKeys) {
        word = reader.u16();
    }
    loaded.active = reader.boolean();
    loaded.hasPrev = reader.boolean();
    loaded.start = reader.u64();
    loaded.fieldLen = reader.i32();
    loaded.advanced = reader.i32();
    loaded.nextEvent = reader.i32();
    std::string cause;
    if (!reader.ok()) {
        cause = "the image ends before its last field";
    } else if (loaded.fieldLen < 0 || loaded.fieldLen > kLongestFieldClocks) {
        cause = fmt::format("field length {} clocks is outside 0-{}", loaded.fieldLen, kLongestFieldClocks);
    } else if (loaded.advanced < 0 || loaded.advanced > kMostAdvancedClocks) {
        cause = fmt::format("{} clocks advanced is outside 0-{}", loaded.advanced, kMostAdvancedClocks);
    } else if (loaded.nextEvent < 0 || loaded.nextEvent > kClocksPerFrame) {
        cause = fmt::format("the kit's next step {} clocks away is outside 0-{}", loaded.nextEvent, kClocksPerFrame);
    }
    if (!cause.empty()) {
        error = "kit.spu section: the SPU's field run does not decode: " + cause;
        return false;
    }
    run_ = loaded;
    return true;
}

// The kit follows the guest lazily: up to the current CPU time, never
// backwards, and never further than two field lengths past the field's start
// however long the guest runs without a field end. (The clock count stays
// within 32 bits whatever field length a loaded state brings.)
void SpuDevice::catchUp() {
    if (!run_.active || core_ == nullptr || !core_->devices.attached()) {
        return;
    }
    const std::uint64_t now = core_->devices.timing->emulatedCpuTicks();
    const std::uint64_t limit = std::min<std::uint64_t>(2 * static_cast<std::uint64_t>(run_.fieldLen), INT32_MAX);
    const std::uint64_t target = run_.start >= now ? 0 : std::min(now - run_.start, limit);
    const auto advanced = static_cast<std::uint64_t>(run_.advanced);
    if (target > advanced) {
        advanceKit(static_cast<std::int32_t>(target - advanced));
    }
}

// A step of at least the kit's announced distance runs its next frame, which
// takes the latched key words.
void SpuDevice::advanceKit(std::int32_t clocks) {
    const std::int32_t next = SPU_UpdateFromCDC(clocks);
    addAdvanced(clocks);
    if (clocks >= run_.nextEvent) {
        run_.pendingKeys.fill(0);
    }
    run_.nextEvent = next;
}

// Summed in 64 bits and held at the bound a loaded state must keep, which
// no guest reaches within a field.
void SpuDevice::addAdvanced(std::int32_t clocks) {
    run_.advanced =
        static_cast<std::int32_t>(std::min<std::int64_t>(std::int64_t{run_.advanced} + clocks, kMostAdvancedClocks));
}

// The kit must never see two writes to one key word, or a key-off over a
// pending key-on of the same voice, within one of its steps: such a write
// first runs the kit one step so that the earlier one takes effect.
void SpuDevice::coalesceKeyWrite(std::uint32_t offset, std::uint16_t value) {
    const std::uint32_t k = (offset - kKeyOnLow) / 2;
    const bool collides = k >= 2 && (value & run_.pendingKeys[k - 2]) != 0;
    if (run_.pendingKeys[k] != 0 || collides) {
        const std::int32_t step = run_.nextEvent > 0 ? run_.nextEvent : kClocksPerFrame;
        run_.nextEvent = SPU_UpdateFromCDC(step);
        addAdvanced(step);
        run_.pendingKeys.fill(0);
    }
    run_.pendingKeys[k] = value;
}

void SpuDevice::noteWrite(std::uint32_t offset, std::uint16_t value) {
    WriteCounters& c = counters_;
    ++c.writes;
    if (offset < 0x180) {
        ++c.voice;
        logVoiceWrite(offset, value);
    } else if (offset == kMainVolumeLeft || offset == kMainVolumeRight) {
        ++c.mainVolume;
    } else if (offset == kKeyOnLow || offset == kKeyOnHigh) {
        keplin::debug(kSpu, "[spudbg] KON off={:03X} val={:04X} (writes={}) field+{}", offset, value, c.writes,
                      run_.advanced);
    } else if (offset == kKeyOffLow || offset == kKeyOffHigh) {
        ++c.keyOff;
        keplin::debug(kSpu, "[spudbg] KOFF off={:03X} val={:04X} (writes={}) field+{}", offset, value, c.writes,
                      run_.advanced);
    } else if (isReverbRegister(offset)) {
        keplin::debug(kSpu, "[spudbg] REVERB off={:03X} val={:04X} (writes={})", offset, value, c.writes);
    } else if (offset == kControl) {
        keplin::debug(kSpu, "[spudbg] SPUCNT={:04X} enable={} cdaudio={} reverb={} xfermode={} (writes={})", value,
                      value >> 15, value & 1, (value >> 7) & 1, (value >> 4) & 3, c.writes);
    } else if (offset == kCdVolumeLeft || offset == kCdVolumeRight) {
        ++c.cdVolume;
        keplin::debug(kSpu, "[spudbg] CDVOL off={:03X} val={:04X} (writes={})", offset, value, c.writes);
    } else if (offset == kDataPort) {
        ++c.dataPort;
        if (c.dataPort % 1000 == 1) {
            keplin::debug(kSpu, "[spudbg] SPU DATA-port write #{} (val={:04X})", c.dataPort, value);
        }
    } else if (offset == kTransferAddress) {
        c.transferAddress = std::uint32_t{value} * 8;
        keplin::debug(kSpu, "[spudbg] SPU xfer ADDR=0x{:05X}", c.transferAddress);
    }
    if (c.writes % kSummaryEvery == 0) {
        keplin::debug(kSpu, "[spudbg] SUMMARY writes={} voice={} koff={} mainvol={} cdvol={}", c.writes, c.voice,
                      c.keyOff, c.mainVolume, c.cdVolume);
    }
}

void SpuDevice::traceWrite(std::uint32_t offset, std::uint16_t value) const {
    keplin::info(kBacktraceChannel, "off={:03X} val={:04X}", offset, value);
    void* frames[kBacktraceFrames];
    const int captured = orvanta::host::captureBacktrace(frames, kBacktraceFrames);
    if (captured > 1) {
        orvanta::host::emitBacktrace(keplin::Level::info, kBacktraceChannel,
                                     std::span<void* const>(frames + 1, static_cast<std::size_t>(captured - 1)));
    }
    keplin::info(kBacktraceChannel, "----");
}

}  // namespace psx::audio
