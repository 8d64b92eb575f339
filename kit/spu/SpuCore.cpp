/*
 * Emulates the sound processor's registers and its per-frame mix. Writes are kept in regs_ and
 * routed to voices, reverb, volumes, key latches, the transfer address, the FIFO or the control
 * word. Reads return the stored values, except for live envelope, volume, end-flag and status
 * values. run turns clocks into whole frames. Each frame applies the latched keys, ticks the
 * noise, mixes the voices into dry and reverb sends, adds the CD input, runs the reverb and queues
 * one clamped stereo frame.
 */
#include "kit/spu/SpuCore.h"

#include <algorithm>
#include <utility>

#include "kit/spu/spu.h"

namespace kit::spu {

namespace {

// SPUCNT (0x1AA).
constexpr std::uint16_t kCdAudio = 1 << 0;
constexpr std::uint16_t kCdReverb = 1 << 2;
constexpr std::uint16_t kIrqEnable = 1 << 6;
constexpr std::uint16_t kReverbEnable = 1 << 7;
constexpr std::uint16_t kUnmute = 1 << 14;
constexpr std::uint16_t kEnable = 1 << 15;

enum TransferMode : unsigned {
    kStopped,
    kManualWrite,
    kDmaWrite,
    kDmaRead
};

constexpr unsigned transferMode(std::uint16_t control) { return (control >> 4) & 3; }

// Capture buffers, in halfwords from the start of sound RAM.
constexpr std::uint32_t kCaptureCdLeft = 0x000;
constexpr std::uint32_t kCaptureCdRight = 0x200;
constexpr std::uint32_t kCaptureVoice1 = 0x400;
constexpr std::uint32_t kCaptureVoice3 = 0x600;
constexpr std::uint32_t kCaptureLength = 0x200;

constexpr std::uint32_t kVoiceRegisterEnd = 0x180;
constexpr std::uint32_t kReverbRegisters = 0x1C0;
constexpr std::uint32_t kVoiceVolumes = 0x200;
constexpr std::uint32_t kVoiceVolumesEnd = 0x260;

}  // namespace

// Every member is reset except sound RAM, whose contents survive; only its interrupt state is
// cleared before the core is rebuilt around it.
void SpuCore::power() {
    SoundRam ram = std::move(ram_);
    ram.resetInterrupt();
    *this = SpuCore(std::move(ram));
}

void SpuCore::write(std::uint32_t offset, std::uint16_t value) {
    // Registers are halfwords, so the mask keeps the offset even and within 0x000-0x3FE, and regs_
    // is indexed by offset/2.
    offset &= 0x3FE;
    regs_[offset >> 1] = value;
    // Each voice has 16 bytes of registers; for example, offset 0x34 goes to voice 3, register 4.
    if (offset < kVoiceRegisterEnd) {
        voices_[offset >> 4].writeRegister(offset & 0xF, value);
        return;
    }
    if (offset >= kReverbRegisters && offset < kVoiceVolumes) {
        reverb_.writeRegister((offset - kReverbRegisters) >> 1, value);
        return;
    }
    switch (offset) {
        case 0x180:
            mainVolume_[0].set(value);
            break;
        case 0x182:
            mainVolume_[1].set(value);
            break;
        case 0x184:
            reverb_.setOutputVolume(0, value);
            break;
        case 0x186:
            reverb_.setOutputVolume(1, value);
            break;
        case 0x188:
            // Key bits accumulate until the next frame applies and clears them, so two writes
            // within one frame both take effect.
            keyOn_ |= value;
            break;
        case 0x18A:
            keyOn_ |= std::uint32_t{value} << 16;
            break;
        case 0x18C:
            keyOff_ |= value;
            break;
        case 0x18E:
            keyOff_ |= std::uint32_t{value} << 16;
            break;
        case 0x1A2:
            reverb_.setBase(value);
            break;
        case 0x1A4:
            ram_.setIrqAddress(value);
            break;
        case 0x1A6:
            transferAddress_ = halfwordsOf(value);
            break;
        case 0x1A8:
            pushFifo(value);
            break;
        case 0x1AA:
            writeControl(value);
            break;
        default:
            break;
    }
}

std::uint16_t SpuCore::read(std::uint32_t offset) const {
    offset &= 0x3FE;
    if (offset < kVoiceRegisterEnd) {
        const Voice& voice = voices_[offset >> 4];
        switch (offset & 0xF) {
            // Offsets 0xC and 0xE read back the live envelope level and repeat address rather than
            // the values written.
            case 0xC:
                return static_cast<std::uint16_t>(voice.envelopeLevel());
            case 0xE:
                return voice.repeatUnits();
            default:
                return reg(offset);
        }
    }
    if (offset >= kVoiceVolumes && offset < kVoiceVolumesEnd) {
        // There are two halfwords per voice; for example, offset 0x206 is index 3, which is voice
        // 1's right volume.
        const unsigned index = (offset - kVoiceVolumes) >> 1;
        return static_cast<std::uint16_t>(voices_[index >> 1].volume(index & 1).level());
    }
    switch (offset) {
        case 0x19C:
            return static_cast<std::uint16_t>(endx_);
        case 0x19E:
            return static_cast<std::uint16_t>(endx_ >> 16);
        case 0x1AE:
            return status();
        case 0x1B8:
            return static_cast<std::uint16_t>(mainVolume_[0].level());
        case 0x1BA:
            return static_cast<std::uint16_t>(mainVolume_[1].level());
        default:
            return reg(offset);
    }
}

void SpuCore::writeDma(std::uint32_t word) {
    transferWrite(static_cast<std::uint16_t>(word));
    transferWrite(static_cast<std::uint16_t>(word >> 16));
}

std::uint32_t SpuCore::readDma() {
    const std::uint32_t low = transferRead();
    return low | std::uint32_t{transferRead()} << 16;
}

std::int32_t SpuCore::run(std::int32_t clocks) {
    // Clocks add to the carried balance, each full kClocksPerFrame yields one frame, and the
    // remainder is kept. A negative count adds nothing.
    std::int64_t balance = std::int64_t{clockBalance_} + std::max(clocks, 0);
    for (; balance >= kClocksPerFrame; balance -= kClocksPerFrame) {
        frame();
    }
    clockBalance_ = static_cast<std::int32_t>(balance);
    // Returns the clocks still needed before the next frame.
    return kClocksPerFrame - clockBalance_;
}

bool SpuCore::valid() const {
    return std::all_of(voices_.begin(), voices_.end(), [](const Voice& v) { return v.valid(); }) &&
           mainVolume_[0].valid() && mainVolume_[1].valid() && noise_.valid() && reverb_.valid() && output_.valid() &&
           transferAddress_ < kRamHalfwords && fifoCount_ <= fifo_.size() && captureIndex_ < kCaptureLength &&
           clockBalance_ >= 0 && clockBalance_ < kClocksPerFrame;
}

void SpuCore::frame() {
    // Keys are applied first, so a voice keyed on in this frame is mixed in it.
    applyKeys();
    const std::uint16_t control = this->control();
    // SPUCNT bits 10-13 give the noise shift and bits 8-9 give its step.
    noise_.tick((control >> 10) & 0xF, (control >> 8) & 3);
    Reverb::Stereo dry;
    Reverb::Stereo wet;
    // With SPUCNT bit 15 clear, no voice is mixed or advanced, and dry and wet stay zero.
    if (control & kEnable) {
        mixVoices(dry, wet);
    }
    const Reverb::Stereo cd = cdInput();
    if (control & kCdReverb) {
        wet.left += cd.left;
        wet.right += cd.right;
    }
    // The reverb ticks every frame, muted or not, so its pairing of frames and its work-area
    // position keep pace.
    const Reverb::Stereo echo = reverb_.tick(ram_, wet, (control & kReverbEnable) != 0);
    // Muting silences the voices and their reverb; the CD input passes.
    Reverb::Stereo mix =
        (control & kUnmute) ? Reverb::Stereo{dry.left + echo.left, dry.right + echo.right} : Reverb::Stereo{};
    if (control & kCdAudio) {
        mix.left += cd.left;
        mix.right += cd.right;
    }
    output_.push(clamp16(scale(clamp16(mix.left), mainVolume_[0].level())),
                 clamp16(scale(clamp16(mix.right), mainVolume_[1].level())));
    mainVolume_[0].tick();
    mainVolume_[1].tick();
    // The capture position advances once per frame and wraps at 0x200 halfwords; status bit 11
    // reports which half it is in.
    captureIndex_ = (captureIndex_ + 1) % kCaptureLength;
}

// A key-off and a key-on of one voice in the same frame retrigger it.
void SpuCore::applyKeys() {
    if (!keyOn_ && !keyOff_) {
        return;
    }
    for (unsigned v = 0; v < kVoiceCount; ++v) {
        // Key-off runs before key-on, which is what makes a same-frame pair retrigger the voice.
        if (keyOff_ >> v & 1) {
            voices_[v].keyOff();
        }
        if (keyOn_ >> v & 1) {
            voices_[v].keyOn(ram_);
            endx_ &= ~(1u << v);
        }
    }
    keyOn_ = keyOff_ = 0;
}

void SpuCore::mixVoices(Reverb::Stereo& dry, Reverb::Stereo& wet) {
    // Per-voice bit masks come from the register pairs at 0x190 (modulation), 0x194 (noise) and
    // 0x198 (reverb).
    const std::uint32_t modulated = voiceMask(0x190);
    const std::uint32_t noisy = voiceMask(0x194);
    const std::uint32_t reverberant = voiceMask(0x198);
    for (unsigned v = 0; v < kVoiceCount; ++v) {
        Voice& voice = voices_[v];
        const std::uint32_t bit = 1u << v;
        // Voice 0 has no predecessor to be modulated by.
        const std::int16_t modulator = v > 0 ? voices_[v - 1].output() : 0;
        const std::uint32_t step = voice.step(v > 0 && (modulated & bit) ? &modulator : nullptr);
        const std::int16_t out = voice.shape((noisy & bit) ? noise_.level() : voice.interpolatedSample());
        // Voices 1 and 3 are recorded into their capture buffers at the shared capture position.
        if (v == 1 || v == 3) {
            ram_.write((v == 1 ? kCaptureVoice1 : kCaptureVoice3) + captureIndex_, static_cast<std::uint16_t>(out));
        }
        const std::int32_t left = scale(out, voice.volume(0).level());
        const std::int32_t right = scale(out, voice.volume(1).level());
        dry.left += left;
        dry.right += right;
        if (reverberant & bit) {
            wet.left += left;
            wet.right += right;
        }
        voice.tickVolumes();
        // An end reported by advance sets the voice's ENDX bit, which only a key-on clears.
        if (voice.advance(step, ram_)) {
            endx_ |= bit;
        }
    }
}

// The CD input is taken every frame, whether or not it is mixed, so the
// source drains at the output rate; the capture buffers record it.
Reverb::Stereo SpuCore::cdInput() {
    int sample[2] = {0, 0};
    CDC_GetCDAudioSample(sample);
    // The registers at 0x1B0 and 0x1B2 scale each side, and the value is clamped before and after
    // scaling.
    const std::int16_t left = clamp16(scale(clamp16(sample[0]), static_cast<std::int16_t>(reg(0x1B0))));
    const std::int16_t right = clamp16(scale(clamp16(sample[1]), static_cast<std::int16_t>(reg(0x1B2))));
    ram_.write(kCaptureCdLeft + captureIndex_, static_cast<std::uint16_t>(left));
    ram_.write(kCaptureCdRight + captureIndex_, static_cast<std::uint16_t>(right));
    return {left, right};
}

void SpuCore::writeControl(std::uint16_t value) {
    // Every control write updates the IRQ enable, and clearing it acknowledges a pending
    // interrupt.
    ram_.setIrqEnabled((value & kIrqEnable) != 0);
    // Selecting manual write drains whatever the FIFO gathered in the meantime.
    if (transferMode(value) == kManualWrite) {
        flushFifo();
    }
}

void SpuCore::pushFifo(std::uint16_t value) {
    if (fifoCount_ < fifo_.size()) {
        fifo_[fifoCount_++] = value;
    }
    // In manual write mode each value reaches sound RAM at once; otherwise it waits in the FIFO
    // until a control write selects that mode.
    if (transferMode(control()) == kManualWrite) {
        flushFifo();
    }
}

void SpuCore::flushFifo() {
    for (std::uint32_t i = 0; i < fifoCount_; ++i) {
        transferWrite(fifo_[i]);
    }
    fifoCount_ = 0;
}

void SpuCore::transferWrite(std::uint16_t value) {
    ram_.write(transferAddress_, value);
    transferAddress_ = (transferAddress_ + 1) & kRamMask;
}

std::uint16_t SpuCore::transferRead() {
    const std::uint16_t value = ram_.read(transferAddress_);
    transferAddress_ = (transferAddress_ + 1) & kRamMask;
    return value;
}

// SPUSTAT: SPUCNT's low six bits, the interrupt flag, the DMA request bits
// of the transfer mode, and which half of the capture buffers is written.
// Transfers complete at once, so the busy bit (10) stays clear.
std::uint16_t SpuCore::status() const {
    const std::uint16_t control = this->control();
    std::uint16_t status = control & 0x3F;
    if (ram_.irqFlag()) {
        status |= 0x40;
    }
    // Bit 7 mirrors SPUCNT bit 5, the high bit of the transfer mode.
    if (control & 0x20) {
        status |= 0x80;
    }
    if (transferMode(control) == kDmaWrite) {
        status |= 0x100;
    }
    if (transferMode(control) == kDmaRead) {
        status |= 0x200;
    }
    // For example, a capture index of 0x150 lies past 0x100, so bit 11 is set.
    if (captureIndex_ >= kCaptureLength / 2) {
        status |= 0x800;
    }
    return status;
}

}  // namespace kit::spu
