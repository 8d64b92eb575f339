/*
 * planXaFile reads each audio channel's PCM and encodes it sector by sector with XaEncoder, takes
 * video payloads from a chunk file or from MovieEncoder, and interleaves both into cycles of the
 * format's interleave. Each planned sector keeps only its subheader and user bytes;
 * PlannedSector::at builds its raw Form 1 or Form 2 frame once writeDataTrack knows its address.
 */
#include "xa_file.h"

#include "XaEncoder.h"
#include "files.h"

#include <algorithm>
#include <stdexcept>

#include <fmt/core.h>

#include "keplin/little_endian.h"

namespace {

using namespace cd_sector;

// Video lacks kForm2, so at() encodes it as Form 1.
constexpr uint8_t kAudioSubmode = kAudio | kForm2 | kRealTime;
constexpr uint8_t kVideoSubmode = kData | kRealTime;

std::vector<int16_t> readPcm(const std::string& path, unsigned channels) {
    const std::vector<uint8_t> bytes = readWholeFile(path);
    // Two bytes per sample times channels, so a stereo frame is 4 bytes; samples stay interleaved.
    const size_t frameBytes = 2 * channels;
    if (bytes.empty()) {
        throw std::runtime_error(path + ": no samples");
    }
    if (bytes.size() % frameBytes != 0) {
        throw std::runtime_error(fmt::format("{}: {} bytes is not a whole number of {} 16-bit frames", path,
                                             bytes.size(), channels == 2 ? "stereo" : "mono"));
    }
    std::vector<int16_t> samples(bytes.size() / 2);
    for (size_t i = 0; i < samples.size(); ++i) {
        samples[i] = int16_t(keplin::load_le16(&bytes[2 * i]));
    }
    return samples;
}

std::vector<PlannedSector> encodeChannel(const XaFileSpec& spec, unsigned channel) {
    const XaFormat& format = spec.format;
    std::vector<int16_t> samples = readPcm(spec.channelPcm[channel], format.channels());
    const size_t perSector = size_t(format.framesPerSector()) * format.channels();
    // Pads with silence to whole sectors; with 100 samples per sector, 250 samples become 300,
    // three sectors.
    samples.resize((samples.size() + perSector - 1) / perSector * perSector, 0);

    XaEncoder encoder(format);
    std::vector<PlannedSector> sectors(samples.size() / perSector);
    for (size_t k = 0; k < sectors.size(); ++k) {
        // The channel number is also the slot planXaFile puts this channel's sectors in.
        sectors[k].subheader = {spec.fileNumber, uint8_t(channel), kAudioSubmode, format.codingByte()};
        sectors[k].user.resize(XaFormat::kAudioBytes);
        encoder.encodeSector(std::span(samples).subspan(k * perSector, perSector),
                             std::span<uint8_t, XaFormat::kAudioBytes>(sectors[k].user));
    }
    // There is at least one sector, since readPcm rejects empty input.
    sectors.back().subheader.submode |= kEndOfFile;
    return sectors;
}

// A movie, when given, is encoded from RGB pictures and used instead of raw chunks; its errors get
// the file name in front.
std::vector<uint8_t> videoPayloads(const XaFileSpec& spec) {
    if (!spec.movieRgb.empty()) {
        try {
            return MovieEncoder(spec.movie).encodeMovie(readWholeFile(spec.movieRgb));
        } catch (const std::runtime_error& error) {
            throw std::runtime_error(spec.movieRgb + ": " + error.what());
        }
    }
    return readWholeFile(spec.videoChunks);
}

std::vector<PlannedSector> readVideo(const XaFileSpec& spec) {
    if (spec.videoChunks.empty() && spec.movieRgb.empty()) {
        return {};
    }
    const std::vector<uint8_t> bytes = videoPayloads(spec);
    // Each payload must fill a 2,048-byte Form 1 user area exactly.
    if (bytes.empty() || bytes.size() % kForm1UserBytes != 0) {
        throw std::runtime_error(fmt::format("{}: {} bytes is not a whole number of 2,048-byte video sectors",
                                             spec.videoChunks, bytes.size()));
    }
    std::vector<PlannedSector> sectors(bytes.size() / kForm1UserBytes);
    for (size_t k = 0; k < sectors.size(); ++k) {
        sectors[k].subheader = {spec.fileNumber, 0, kVideoSubmode, 0};
        sectors[k].user.assign(bytes.begin() + k * kForm1UserBytes, bytes.begin() + (k + 1) * kForm1UserBytes);
    }
    return sectors;
}

}  // namespace

cd_sector::RawSector PlannedSector::at(uint32_t lba) const {
    // Form 1 takes exactly kForm1UserBytes, which readVideo ensures for every data sector; audio
    // and filler sectors carry kForm2.
    if (subheader.submode & kForm2) {
        return form2(lba, subheader, user);
    }
    return form1(lba, subheader, std::span<const uint8_t, kForm1UserBytes>(user.data(), kForm1UserBytes));
}

std::vector<PlannedSector> planXaFile(const XaFileSpec& spec) {
    const unsigned slots = spec.format.interleave();
    const size_t channelCount = spec.channelPcm.size();
    if (channelCount == 0 && spec.videoChunks.empty() && spec.movieRgb.empty()) {
        throw std::runtime_error(spec.isoPath + ": an XA file needs audio (--pcm) or video (--video, --movie-rgb)");
    }
    if (channelCount > slots) {
        throw std::runtime_error(
            fmt::format("{}: {} channels do not fit its interleave of {} sectors", spec.isoPath, channelCount, slots));
    }

    std::vector<std::vector<PlannedSector>> channels;
    for (unsigned channel = 0; channel < channelCount; ++channel) {
        channels.push_back(encodeChannel(spec, channel));
    }
    std::vector<PlannedSector> video = readVideo(spec);
    // Without audio the video sectors follow each other as read.
    if (channels.empty()) {
        return video;
    }

    // Filler for slots with nothing left: Form 2 with no user bytes.
    const PlannedSector empty{{spec.fileNumber, 0, kForm2, 0}, {}};
    std::vector<PlannedSector> file;
    auto nextVideo = video.begin();
    // Cycle k holds audio sector k of channel n in slot n and the next video sectors in the other
    // slots. With interleave 4, one 2-sector channel and 5 video sectors: A0 V0 V1 V2, then A1 V3
    // V4 filler; the third cycle finds nothing left and stops.
    for (size_t cycle = 0;; ++cycle) {
        const bool audioLeft =
            std::any_of(channels.begin(), channels.end(), [&](const auto& sectors) { return cycle < sectors.size(); });
        if (!audioLeft && nextVideo == video.end()) {
            break;
        }
        for (unsigned slot = 0; slot < slots; ++slot) {
            // A channel slot whose channel has ended gets filler, never video, so every channel
            // keeps its slot.
            if (slot < channelCount && cycle < channels[slot].size()) {
                file.push_back(std::move(channels[slot][cycle]));
            } else if (slot >= channelCount && nextVideo != video.end()) {
                file.push_back(std::move(*nextVideo++));
            } else {
                file.push_back(empty);
            }
        }
    }
    // Only filler has submode exactly kForm2; at least one audio sector stays, so the loop ends.
    // In the example above the trailing filler goes, leaving 7 sectors.
    while (file.back().subheader.submode == kForm2) {
        file.pop_back();
    }
    // May already be set when the last sector is a channel's last audio sector.
    file.back().subheader.submode |= kEndOfFile;
    return file;
}
