#include "psx/audio/WavWriter.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <bit>
#include <cerrno>
#include <cstring>
#include <string_view>
#include <utility>

#include <fmt/format.h>

#include "keplin/little_endian.h"
#include "keplin/log.h"
#include "psx/platform/Fs.h"
#include "psx/platform/HeldPath.h"
#include "psx/platform/Watchdog.h"

namespace psx::audio {

namespace {

constexpr const char* kChannel = "wav";
constexpr std::size_t kRiffSizeOffset = 4;
constexpr std::size_t kDataSizeOffset = 40;
// The RIFF chunk counts the header after its own size field.
constexpr std::uint32_t kHeaderBytesAfterRiffSize = WavWriter::kHeaderBytes - 8;

static_assert(std::endian::native == std::endian::little, "samples are written in host order");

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

// Both sizes in one write of the header from the first: a kill never leaves
// one patched without the other. Async-signal-safe, for the interrupt too.
bool writeSizes(int fd, std::uint32_t rate, std::uint32_t pcmBytes) {
    auto bytes = header(rate);
    keplin::store_le32(&bytes[kRiffSizeOffset], pcmBytes + kHeaderBytesAfterRiffSize);
    keplin::store_le32(&bytes[kDataSizeOffset], pcmBytes);
    const std::size_t patched = bytes.size() - kRiffSizeOffset;
    return ::pwrite(fd, &bytes[kRiffSizeOffset], patched, kRiffSizeOffset) == static_cast<ssize_t>(patched);
}

// A capture open in this process, for the interrupt that ends the run
// between two patches: its descriptor plus one (0: a free slot; below: one
// being taken) and its rate.
struct OpenCapture {
    std::atomic<int> fdPlusOne{0};
    std::atomic<std::uint32_t> rate{0};
};
constexpr std::size_t kMostOpenCaptures = 8;
constexpr int kReservedSlot = -1;
std::array<OpenCapture, kMostOpenCaptures> g_openCaptures;

// In the SIGINT/SIGTERM handler: each open capture's sizes made those of
// the whole frames in its file, with async-signal-safe calls only.
void patchOpenCapturesAtInterrupt() {
    for (const OpenCapture& capture : g_openCaptures) {
        const int fd = capture.fdPlusOne.load() - 1;
        struct stat status {};
        if (fd < 0 || ::fstat(fd, &status) != 0 || status.st_size < off_t{WavWriter::kHeaderBytes}) {
            continue;
        }
        const auto frames =
            static_cast<std::uint64_t>(status.st_size - WavWriter::kHeaderBytes) / WavWriter::kBytesPerFrame;
        writeSizes(fd, capture.rate.load(), static_cast<std::uint32_t>(frames * WavWriter::kBytesPerFrame));
    }
}

void holdForInterrupt(int fd, std::uint32_t rate) {
    [[maybe_unused]] static const bool added =
        (psx::platform::Watchdog::addInterruptStep(&patchOpenCapturesAtInterrupt), true);
    for (OpenCapture& capture : g_openCaptures) {
        // Reserved first: the handler passes over a slot until its rate is there.
        int free = 0;
        if (capture.fdPlusOne.compare_exchange_strong(free, kReservedSlot)) {
            capture.rate = rate;
            capture.fdPlusOne = fd + 1;
            return;
        }
    }
    keplin::warn(kChannel, "more than {} captures are open: an interrupt leaves this one's sizes as last patched",
                 kMostOpenCaptures);
}

void releaseForInterrupt(int fd) {
    for (OpenCapture& capture : g_openCaptures) {
        int held = fd + 1;
        if (capture.fdPlusOne.compare_exchange_strong(held, 0)) {
            return;
        }
    }
}

// What failed, on which path, in the system's words (from errno).
std::string systemCause(std::string_view what, const std::string& path) {
    return fmt::format("could not {} {}: {}", what, path, std::strerror(errno));
}

// A fresh file at the path, made exclusively and never through a link:
// whatever holds the name already (a file, a link, a FIFO) loses it first,
// so neither it nor what it leads to is written.
int createFresh(const std::string& path, const std::string& name, std::string& cause) {
    constexpr int kFlags = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;
    const auto mode = static_cast<mode_t>(Fs::kReadableByAll);
    int fd = ::open(path.c_str(), kFlags, mode);
    if (fd < 0 && errno == EEXIST) {
        if (::unlink(path.c_str()) != 0) {
            cause = systemCause("replace", name);
            return -1;
        }
        fd = ::open(path.c_str(), kFlags, mode);
    }
    if (fd < 0) {
        cause = systemCause("create", name);
    }
    return fd;
}

// Repeats partial writes; `written` counts the bytes that reached the file
// whether or not all did.
bool writeAll(int fd, const void* data, std::size_t size, std::size_t& written) {
    written = 0;
    while (written < size) {
        const ssize_t n = ::write(fd, static_cast<const char*>(data) + written, size - written);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        written += static_cast<std::size_t>(n);
    }
    return true;
}

}  // namespace

WavWriter::WavWriter(const std::string& path, std::uint32_t rate)
    : path_(path), name_(psx::platform::HeldPath::named(path)), rate_(rate) {
    fd_ = createFresh(path_, name_, failure_);
    if (fd_ >= 0) {
        const auto bytes = header(rate_);
        if (std::size_t written = 0; !writeAll(fd_, bytes.data(), bytes.size(), written)) {
            failure_ = systemCause("write", name_);
            ::close(std::exchange(fd_, -1));
            // Nothing was captured, and a torn header is no WAV to keep.
            ::unlink(path_.c_str());
        }
    }
    if (fd_ < 0) {
        keplin::error(kChannel, "cannot open {}: {}", name_, failure_);
        return;
    }
    holdForInterrupt(fd_, rate_);
}

WavWriter::~WavWriter() {
    std::string error;
    finish(error);
}

void WavWriter::append(const std::int16_t* frames, unsigned count) {
    if (!isOpen()) {
        return;
    }
    std::size_t written = 0;
    const bool whole = writeAll(fd_, frames, std::size_t{count} * kBytesPerFrame, written);
    total_ += static_cast<std::uint32_t>(written / kBytesPerFrame * kBytesPerFrame);
    if (!whole) {
        stop(systemCause("write", name_));
    }
}

void WavWriter::syncSizes() {
    if (isOpen() && !patchSizes()) {
        stop(systemCause("patch the sizes of", name_));
    }
}

bool WavWriter::finish(std::string& error) {
    syncSizes();
    if (isOpen()) {
        close();
    }
    if (!failure_.empty()) {
        error = failure_;
        return false;
    }
    return true;
}

bool WavWriter::patchSizes() { return writeSizes(fd_, rate_, total_); }

// A write that fails ends the capture, not the run: the file keeps every
// whole frame written, with sizes that say so.
void WavWriter::stop(std::string cause) {
    failure_ = std::move(cause);
    std::string kept = "kept";
    if (::ftruncate(fd_, off_t{kHeaderBytes} + total_) != 0 || !patchSizes()) {
        kept = "kept, but its sizes could not be patched (" + systemCause("patch", name_) + ")";
    }
    keplin::error(kChannel, "{}: capture stopped after {} PCM bytes ({:.2f} s), {}: {}", name_, total_, seconds(), kept,
                  failure_);
    close();
}

void WavWriter::close() {
    releaseForInterrupt(fd_);
    const bool closed = ::close(std::exchange(fd_, -1)) == 0;
    if (!failure_.empty()) {
        return;
    }
    if (!closed) {
        failure_ = systemCause("close", name_);
        keplin::error(kChannel, "{}", failure_);
        return;
    }
    keplin::info(kChannel, "{}: {} PCM bytes ({:.2f} s @ {} Hz)", name_, total_, seconds(), rate_);
}

double WavWriter::seconds() const {
    return static_cast<double>(total_) / (static_cast<double>(rate_) * kBytesPerFrame);
}

}  // namespace psx::audio
