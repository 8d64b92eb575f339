/*
 * Debug verbs over the sound, each answering through call.reply. spuWav reopens the mixed output's
 * WAV capture at a checked path; spuState saves the SPU's kit state to a file and reports a
 * summary of the mix so far; xaDump decodes one XA channel of the open disc into memory, then
 * writes it as a 44.1 kHz WAV. Each returns early on a bad argument or a failure, after a reply
 * that says why.
 */
#include "psx/debug/audio_verbs.h"

#include <fmt/format.h>

#include <memory>
#include <vector>

#include "psx/audio/SpuAudio.h"
#include "psx/audio/XaStream.h"
#include "psx/cd/Disc.h"
#include "psx/platform/Fs.h"
#include "psx/state/KitDeviceState.h"

namespace psx::debug {
namespace {

constexpr std::uint32_t kXaDumpRateHz = 44'100;
constexpr std::uint32_t kDefaultXaDumpSeconds = 3;

// The disc's last sector: the end of its last track.
std::uint32_t lastSector(const psx::cd::Disc& disc) {
    const std::span<const psx::cd::DiscTrackInfo> tracks = disc.tracks();
    if (tracks.empty()) {
        return 0;
    }
    const psx::cd::DiscTrackInfo& last = tracks.back();
    // A last track starting at sector 150 with 1000 frames ends at sector 1149; a negative result
    // is clamped to 0.
    return static_cast<std::uint32_t>(std::max<std::int32_t>(last.startLba + last.frames - 1, 0));
}

}  // namespace

void spuWav(const DebugCommands::Call& call) {
    const std::optional<VerbPath> path = requiredPath(call, 1, "usage: wav <path>");
    if (!path) {
        return;
    }
    if (std::string error; !reachOf(call).spuAudio.wavReopen(path->c_str(), error)) {
        call.reply(fmt::format("wav: cannot open {}: {}", path->shown(), path->described(error)));
        return;
    }
    call.reply(fmt::format("wav -> {}", path->shown()));
}

void spuState(const DebugCommands::Call& call) {
    const std::optional<VerbPath> path = requiredPath(call, 1, "usage: spu <path>");
    if (!path) {
        return;
    }
    psx::state::KitDeviceState state;
    std::string error;
    if (!state.save(call.core, psx::state::KitDevice::spu, error)) {
        call.reply(fmt::format("spu REFUSED: {}", error));
        return;
    }
    const std::vector<std::uint8_t> bytes = state.bytesOut();
    if (!Fs::writeFile(path->path(), bytes.data(), bytes.size(), error)) {
        call.reply(fmt::format("spu REFUSED: {}", path->described(error)));
        return;
    }
    const psx::audio::SpuOutputSummary& mix = reachOf(call).spuAudio.summary();
    call.reply(fmt::format("spu -> {} bytes={} samples={} nonzero={} peak={}", path->shown(), bytes.size(), mix.frames,
                           mix.nonzero, mix.peak));
}

void xaDump(const DebugCommands::Call& call) {
    const std::optional<std::uint32_t> channel = call.args.number(1);
    const std::optional<std::uint32_t> first = call.args.number(2);
    // The channel is passed on as one byte, so values above 0xFF are refused rather than cut.
    if (!channel || *channel > 0xFF || !first || call.args.word(3).empty()) {
        call.reply("usage: xadump <channel> <lba> <path> [seconds]");
        return;
    }
    const std::optional<VerbPath> path = requiredPath(call, 3, "usage: xadump <channel> <lba> <path> [seconds]");
    if (!path) {
        return;
    }
    // A missing seconds argument and a zero one both mean the 3-second default.
    std::uint32_t seconds = call.args.number(4).value_or(kDefaultXaDumpSeconds);
    if (seconds == 0) {
        seconds = kDefaultXaDumpSeconds;
    }
    if (seconds > kMaxXaDumpSeconds) {
        call.reply(fmt::format("xadump REFUSED: at most {} seconds per capture", kMaxXaDumpSeconds));
        return;
    }
    psx::cd::Disc& disc = reachOf(call).disc;
    if (!disc.isOpen()) {
        call.reply("xadump: no disc is open");
        return;
    }
    const auto stream = std::make_unique<psx::audio::XaStream>();
    stream->setDisc(&disc);
    stream->play(static_cast<std::uint8_t>(*channel), *first, lastSector(disc), false);
    // Each frame is a stereo pair, so pcm holds two samples per frame; at the 600-second limit
    // that is 26,460,000 frames, or 52,920,000 samples.
    const std::uint32_t frames = seconds * kXaDumpRateHz;
    std::vector<std::int16_t> pcm;
    pcm.reserve(std::size_t{frames} * 2);
    // Stops early when the stream goes inactive, so a capture may hold fewer frames than asked;
    // pulled below counts the frames actually decoded.
    while (stream->isActive() && pcm.size() < std::size_t{frames} * 2) {
        int sample[2];
        stream->pullSample(sample);
        pcm.push_back(static_cast<std::int16_t>(sample[0]));
        pcm.push_back(static_cast<std::int16_t>(sample[1]));
    }
    // The file is opened only after decoding, so a failed open loses the decoded audio.
    psx::audio::WavWriter wav(path->path(), kXaDumpRateHz);
    if (!wav.isOpen()) {
        call.reply(fmt::format("xadump: cannot open {}: {}", path->shown(), path->described(wav.failure())));
        return;
    }
    const auto pulled = static_cast<unsigned>(pcm.size() / 2);
    wav.append(pcm.data(), pulled);
    if (std::string error; !wav.finish(error)) {
        // wav.total() counts bytes written so far; dividing it by the bytes per frame gives the
        // frames the file kept.
        call.reply(fmt::format("xadump: cannot write {}: {}; the file keeps {} of {} frames", path->shown(),
                               path->described(error), wav.total() / psx::audio::WavWriter::kBytesPerFrame, pulled));
        return;
    }
    call.reply(fmt::format("xadump -> {} ({} frames @ {} Hz)", path->shown(), pulled, kXaDumpRateHz));
}

}  // namespace psx::debug
