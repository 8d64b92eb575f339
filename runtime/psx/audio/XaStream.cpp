/*
 * Turns CD-XA ADPCM sectors into 44,100 Hz stereo samples for the SPU's CD-audio input. Sectors
 * are either pushed in by the CD controller through pushAudioSector, which marks the stream as
 * fed, or read from the disc by pullSample itself. Self-read sectors follow the controller's
 * routing after start(), or a file and channel filter over an LBA range after play(). Decoded
 * frames go into a ring indexed by an ever-growing write count, and pullSample reads it at a
 * fractional position with linear interpolation. CDC_GetCDAudioSample pulls from whichever stream
 * last called bindSamplePull.
 */
#include "psx/audio/XaStream.h"

#include <algorithm>
#include <bit>
#include <cmath>

#include "keplin/log.h"
#include "psx/cd/CdController.h"
#include "psx/cd/Disc.h"

namespace psx::audio {
namespace {

constinit const keplin::Channel kXa{"xa"};
constinit const keplin::Channel kXaSectors{"xasec"};

constexpr double kOutputRate = 44'100.0;
// Most sectors one self-decoding call reads while looking for one it accepts.
constexpr unsigned kExamineLimit = 64;
// Self-decoding tries this many times per pull at most, so a looping clip
// that holds no matching sector cannot hold the SPU's pull forever.
constexpr unsigned kDecodeAttemptsPerPull = 64;

constexpr std::uint8_t kSubmodeAudio = 0x04;
constexpr std::uint8_t kSubmodeEndOfFile = 0x80;

// The stream CDC_GetCDAudioSample pulls from; null means silence.
XaStream* g_boundStream = nullptr;

// Blends two samples at fraction f, rounds half away from zero and clamps to int16: a=100, b=201,
// f=0.5 gives 150.5, then 151.
int interpolate(std::int16_t a, std::int16_t b, double f) {
    double v = (1.0 - f) * a + f * b;
    v += v >= 0 ? 0.5 : -0.5;
    return static_cast<int>(std::clamp(v, -32768.0, 32767.0));
}

// A ring frame packs left in the low 16 bits and right in the high 16.
std::int16_t left(std::uint32_t frame) { return static_cast<std::int16_t>(frame & 0xFFFF); }
std::int16_t right(std::uint32_t frame) { return static_cast<std::int16_t>(frame >> 16); }

}  // namespace

void XaStream::reset() {
    active_ = false;
    fed_ = false;
    currentLba_ = 0;
    endLba_ = 0;
    loopStartLba_ = 0;
    channel_ = 0;
    loop_ = false;
    ring_.fill(0);
    resetBuffers();
    // The rate assumed until a decoded sector supplies its own.
    rate_ = 37'800;
    overflows_ = 0;
}

// Rewinds both ring counters to 0 without clearing the ring, so backlog() is 0 and old samples are
// overwritten before they can be read; fed_ is left as it is.
void XaStream::resetBuffers() {
    writeCount_ = 0;
    readPosition_ = 0.0;
    resetHistory();
    pulls_ = 0;
    decodedSectors_ = 0;
    started_ = false;
    preBufferPulls_ = 0;
}

void XaStream::resetHistory() { decoder_ = XaDecoderState{}; }

void XaStream::bindSamplePull() { g_boundStream = this; }

// Clears the binding only if it still points here, so releasing a replaced stream leaves the newer
// one bound.
void XaStream::releaseSamplePull() {
    if (g_boundStream == this) {
        g_boundStream = nullptr;
    }
}

void XaStream::setLoc(std::uint32_t lba) {
    currentLba_ = lba;
    keplin::debug(kXa, "setloc LBA {}", lba);
}

// Streams only when the controller's mode has the XA-ADPCM bit; with no controller the mode counts
// as 0. An endLba_ of 0 selects controller-routed decoding rather than a clip.
void XaStream::start() {
    const std::uint8_t mode = controller_ != nullptr ? controller_->mode() : 0;
    if ((mode & psx::cd::CdController::kModeXaAdpcm) == 0) {
        keplin::debug(kXa, "ReadS without STRSND (mode={:02X}) is a data read", mode);
        return;
    }
    resetBuffers();
    endLba_ = 0;
    loop_ = false;
    active_ = true;
    keplin::debug(kXa, "start @ LBA {} (mode={:02X})", currentLba_, mode);
}

void XaStream::stop() {
    if (active_) {
        keplin::debug(kXa, "stop @ LBA {}: {} pull(s) from the SPU, {} audio sector(s) decoded", currentLba_, pulls_,
                      decodedSectors_);
    }
    active_ = false;
}

// Unlike stop, does nothing and logs nothing when already idle.
void XaStream::stopForMode(std::uint8_t mode) {
    if (!active_) {
        return;
    }
    active_ = false;
    keplin::debug(kXa, "stop (STRSND cleared, mode={:02X})", mode);
}

// A last of 0 makes decodeNextSector treat this as controller-routed playback rather than a clip.
void XaStream::play(std::uint8_t channel, std::uint32_t first, std::uint32_t last, bool loop) {
    currentLba_ = first;
    loopStartLba_ = first;
    endLba_ = last;
    channel_ = channel;
    loop_ = loop;
    resetBuffers();
    active_ = true;
    keplin::debug(kXa, "play clip chan={} [{}..{}] loop={}", channel, first, last, loop);
}

// Whole frames written but not yet reached by the read position, or 0 rather than a wrapped value
// when the read position is ahead.
std::uint64_t XaStream::backlog() const {
    const auto read = static_cast<std::uint64_t>(readPosition_);
    return writeCount_ > read ? writeCount_ - read : 0;
}

void XaStream::decodeAndStoreSector(const std::uint8_t* sector, std::uint32_t lba) {
    std::array<std::int16_t, 2 * kXaMaxFrames> frames;
    const XaFormat format = decodeXaSector(sector, frames.data(), decoder_);
    for (unsigned i = 0; i < format.frames; ++i) {
        ring_[(writeCount_ + i) % kRingFrames] = static_cast<std::uint16_t>(frames[2 * i]) |
                                                 std::uint32_t{static_cast<std::uint16_t>(frames[2 * i + 1])} << 16;
    }
    writeCount_ += format.frames;
    rate_ = format.rate;
    ++decodedSectors_;
    // A decoded sector reactivates the stream, so a pushed sector resumes output even after stop.
    active_ = true;
    keplin::debug(kXaSectors, "LBA {} file={} chan={} submode={:02X} n={} freq={} (wr={} rd={})", lba, sector[16],
                  sector[17], sector[18], format.frames, format.rate, writeCount_, readPosition_);
}

void XaStream::pushAudioSector(const std::uint8_t* sector, std::uint32_t lba) {
    fed_ = true;
    const auto read = static_cast<std::uint64_t>(readPosition_);
    // With more than kOverflowBacklog frames unread, the read position jumps ahead and keeps the
    // newest kOverflowBacklog + 1 before this sector is added.
    if (writeCount_ - read > kOverflowBacklog) {
        const std::uint64_t kept = writeCount_ - (kOverflowBacklog + 1);
        readPosition_ = static_cast<double>(kept);
        ++overflows_;
        // Warns at the 1st, 2nd, 4th, 8th and later power-of-two overflows, so a lasting stall
        // does not flood the log.
        if (std::has_single_bit(overflows_)) {
            keplin::warn(kXa,
                         "ring overflow (wr={} rd={}): dropped {} oldest frames for audio sector LBA {} ({} "
                         "consecutive); the SPU is not draining CD audio",
                         writeCount_, kept, kept - read, lba, overflows_);
        }
    }
    decodeAndStoreSector(sector, lba);
}

bool XaStream::acceptsClipSector(const std::uint8_t* sector) const {
    return (sector[18] & kSubmodeAudio) != 0 && sector[16] == 1 && sector[17] == channel_;
}

void XaStream::decodeNextSector() {
    // A nonzero end marks a clip. Past that end the clip either stops, or goes back to its first
    // LBA with the decoder history cleared so prediction does not run across the jump.
    const bool clip = endLba_ != 0;
    if (clip && currentLba_ > endLba_) {
        if (!loop_) {
            keplin::debug(kXa, "clip done @ LBA {} (end {})", currentLba_, endLba_);
            active_ = false;
            return;
        }
        keplin::debug(kXa, "loop chan={} back to {} (passed end {})", channel_, loopStartLba_, endLba_);
        currentLba_ = loopStartLba_;
        resetHistory();
    }
    std::array<std::uint8_t, psx::cd::Disc::kRawSectorBytes> sector;
    // Stops without decoding after kExamineLimit sectors or on passing a clip's end; the next call
    // then loops or ends the clip.
    for (unsigned examined = 0; examined < kExamineLimit && !(clip && currentLba_ > endLba_); ++examined) {
        // No disc, a failed read or a sector whose mode byte is not 2 ends the stream.
        if (disc_ == nullptr || !disc_->readRaw(currentLba_, sector.data(), sector.size()) || sector[15] != 2) {
            active_ = false;
            return;
        }
        const std::uint32_t lba = currentLba_++;
        const bool endOfFile = (sector[18] & kSubmodeEndOfFile) != 0;
        const bool accepted = clip ? acceptsClipSector(sector.data())
                                   : controller_ != nullptr && controller_->sectorRoute(sector.data()) ==
                                                                   psx::cd::CdController::SectorRoute::xaPlay;
        if (!accepted) {
            if (endOfFile) {
                keplin::debug(kXa, "skipping non-matching EOF @ LBA {} (file={} chan={})", lba, sector[16], sector[17]);
            }
            continue;
        }
        decodeAndStoreSector(sector.data(), lba);
        // Outside a clip, an accepted sector with the end-of-file submode bit is played and then
        // ends the stream.
        if (!clip && endOfFile) {
            keplin::debug(kXa, "EOF @ LBA {}", lba);
            active_ = false;
        }
        return;
    }
}

void XaStream::pullSample(int out[2]) {
    out[0] = 0;
    out[1] = 0;
    if (!active_) {
        return;
    }
    ++pulls_;
    if (!fed_) {
        // Self-decoding runs only while nothing pushes sectors. It retries decodeNextSector until
        // one sector decodes, the stream stops, two frames are buffered or the attempts run out.
        for (unsigned attempt = 0; attempt < kDecodeAttemptsPerPull && active_ && backlog() < 2; ++attempt) {
            const std::uint64_t before = decodedSectors_;
            decodeNextSector();
            if (decodedSectors_ != before) {
                break;
            }
        }
    }
    const std::uint64_t buffered = backlog();
    // An empty ring re-arms pre-buffering for a fed stream.
    if (buffered == 0) {
        started_ = false;
        preBufferPulls_ = 0;
        return;
    }
    // A fed stream stays silent until kStartBacklog frames are buffered or kMaxSilentPulls pulls
    // have passed.
    if (fed_ && !started_) {
        if (buffered < kStartBacklog && preBufferPulls_ < kMaxSilentPulls) {
            ++preBufferPulls_;
            return;
        }
        started_ = true;
    }
    // A fed stream's step grows or shrinks by 6 % of the backlog's distance from kStartBacklog per
    // ring length. At kStartBacklog the step is exactly rate_ / 44,100, e.g. 37,800 / 44,100 ≈
    // 0.857 frames per output sample, and a backlog a quarter ring higher reads 1.5 % faster.
    const double steering =
        fed_ ? (static_cast<double>(buffered) - static_cast<double>(kStartBacklog)) / kRingFrames * 0.06 + 1.0 : 1.0;
    const double step = steering * rate_ / kOutputRate;
    const auto i0 = static_cast<std::uint64_t>(readPosition_);
    // With only one frame buffered both ends are that frame, so the read never touches an
    // unwritten slot.
    const std::uint64_t i1 = buffered >= 2 ? i0 + 1 : i0;
    const double f = readPosition_ - static_cast<double>(i0);
    const std::uint32_t a = ring_[i0 % kRingFrames];
    const std::uint32_t b = ring_[i1 % kRingFrames];
    out[0] = interpolate(left(a), left(b), f);
    out[1] = interpolate(right(a), right(b), f);
    readPosition_ += step;
}

}  // namespace psx::audio

// C entry point for the CD-audio input: one stereo sample from the bound stream, or silence when
// none is bound.
extern "C" void CDC_GetCDAudioSample(int out[2]) {
    if (psx::audio::g_boundStream != nullptr) {
        psx::audio::g_boundStream->pullSample(out);
        return;
    }
    out[0] = 0;
    out[1] = 0;
}
