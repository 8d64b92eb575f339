#include "psx/audio/WavWriter.h"

#include <array>
#include <bit>
#include <cstring>

#include "keplin/little_endian.h"
#include "keplin/log.h"

namespace psx::audio {

namespace {

constexpr const char* kChannel = "wav";
constexpr long kRiffSizeOffset = 4;
constexpr long kDataSizeOffset = 40;

static_assert(std::endian::native == std::endian::little, "samples are written in host order");

void writeLe32(std::FILE* file, std::uint32_t value) {
    std::array<std::uint8_t, 4> bytes{};
    keplin::store_le32(bytes.data(), value);
    std::fwrite(bytes.data(), 1, bytes.size(), file);
}

}  // namespace

WavWriter::WavWriter(const std::string& path, std::uint32_t rate) : path_(path), rate_(rate) {
    file_ = std::fopen(path.c_str(), "wb");
    if (file_ == nullptr) {
        keplin::error(kChannel, "cannot open {}", path);
        return;
    }
    writeHeader();
}

WavWriter::~WavWriter() {
    if (file_ == nullptr) {
        return;
    }
    syncSizes();
    std::fclose(file_);
    keplin::info(kChannel, "{}: {} PCM bytes ({:.2f} s @ {} Hz)", path_, total_,
                 static_cast<double>(total_) / (static_cast<double>(rate_) * kBytesPerFrame), rate_);
}

void WavWriter::append(const std::int16_t* frames, unsigned count) {
    if (file_ == nullptr) {
        return;
    }
    std::fwrite(frames, kBytesPerFrame, count, file_);
    total_ += count * kBytesPerFrame;
}

void WavWriter::syncSizes() {
    if (file_ == nullptr) {
        return;
    }
    const long position = std::ftell(file_);
    std::fseek(file_, kRiffSizeOffset, SEEK_SET);
    writeLe32(file_, total_ + 36);
    std::fseek(file_, kDataSizeOffset, SEEK_SET);
    writeLe32(file_, total_);
    std::fseek(file_, position, SEEK_SET);
    std::fflush(file_);
}

void WavWriter::writeHeader() {
    std::array<std::uint8_t, kHeaderBytes> header{};
    std::memcpy(&header[0], "RIFF", 4);
    std::memcpy(&header[8], "WAVEfmt ", 8);
    keplin::store_le32(&header[16], 16);
    keplin::store_le16(&header[20], 1);
    keplin::store_le16(&header[22], 2);
    keplin::store_le32(&header[24], rate_);
    keplin::store_le32(&header[28], rate_ * kBytesPerFrame);
    keplin::store_le16(&header[32], kBytesPerFrame);
    keplin::store_le16(&header[34], 16);
    std::memcpy(&header[36], "data", 4);
    std::fwrite(header.data(), 1, header.size(), file_);
    std::fflush(file_);
}

}  // namespace psx::audio
