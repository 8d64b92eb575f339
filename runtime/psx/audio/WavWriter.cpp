#include "psx/audio/WavWriter.h"

#include <array>
#include <bit>
#include <cstring>

#include "keplin/little_endian.h"
#include "keplin/log.h"
#include "psx/platform/Fs.h"

namespace psx::audio {

namespace {

constexpr const char* kChannel = "wav";
constexpr std::uint64_t kRiffSizeOffset = 4;
constexpr std::uint64_t kDataSizeOffset = 40;

static_assert(std::endian::native == std::endian::little, "samples are written in host order");

std::array<char, 4> le32(std::uint32_t value) {
    std::array<char, 4> bytes{};
    keplin::store_le32(reinterpret_cast<std::uint8_t*>(bytes.data()), value);
    return bytes;
}

std::array<std::uint8_t, WavWriter::kHeaderBytes> header(std::uint32_t rate) {
    std::array<std::uint8_t, WavWriter::kHeaderBytes> bytes{};
    std::memcpy(&bytes[0], "RIFF", 4);
    std::memcpy(&bytes[8], "WAVEfmt ", 8);
    keplin::store_le32(&bytes[16], 16);
    keplin::store_le16(&bytes[20], 1);
    keplin::store_le16(&bytes[22], 2);
    keplin::store_le32(&bytes[24], rate);
    keplin::store_le32(&bytes[28], rate * WavWriter::kBytesPerFrame);
    keplin::store_le16(&bytes[32], WavWriter::kBytesPerFrame);
    keplin::store_le16(&bytes[34], 16);
    std::memcpy(&bytes[36], "data", 4);
    return bytes;
}

}  // namespace

WavWriter::WavWriter(const std::string& path, std::uint32_t rate)
    : file_(keplin::platform::PendingFile::create(path, Fs::kReadableByAll, failure_)), path_(path), rate_(rate) {
    if (!file_) {
        keplin::error(kChannel, "cannot open {}: {}", path, failure_);
        return;
    }
    const auto bytes = header(rate_);
    write({reinterpret_cast<const char*>(bytes.data()), bytes.size()});
}

WavWriter::~WavWriter() {
    std::string error;
    finish(error);
}

void WavWriter::append(const std::int16_t* frames, unsigned count) {
    if (file_ && write({reinterpret_cast<const char*>(frames), std::size_t{count} * kBytesPerFrame})) {
        total_ += count * kBytesPerFrame;
    }
}

void WavWriter::syncSizes() {
    if (file_ && writeAt(kRiffSizeOffset, std::string_view(le32(total_ + 36).data(), 4))) {
        writeAt(kDataSizeOffset, std::string_view(le32(total_).data(), 4));
    }
}

bool WavWriter::finish(std::string& error) {
    if (file_) {
        syncSizes();
    }
    if (!file_) {
        error = failure_;
        return false;
    }
    if (!file_->commit(error)) {
        stop(error);
        return false;
    }
    file_.reset();
    keplin::info(kChannel, "{}: {} PCM bytes ({:.2f} s @ {} Hz)", path_, total_,
                 static_cast<double>(total_) / (static_cast<double>(rate_) * kBytesPerFrame), rate_);
    return true;
}

bool WavWriter::write(std::string_view bytes) {
    std::string error;
    if (!file_->write(bytes, error)) {
        stop(std::move(error));
        return false;
    }
    return true;
}

bool WavWriter::writeAt(std::uint64_t offset, std::string_view bytes) {
    std::string error;
    if (!file_->write_at(offset, bytes, error)) {
        stop(std::move(error));
        return false;
    }
    return true;
}

// Drops the temporary: a capture with a gap is no capture.
void WavWriter::stop(std::string cause) {
    if (!file_) {
        return;
    }
    failure_ = std::move(cause);
    keplin::error(kChannel, "capture to {} stopped, nothing kept: {}", path_, failure_);
    file_.reset();
}

}  // namespace psx::audio
