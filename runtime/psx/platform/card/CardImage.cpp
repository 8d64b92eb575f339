#include "psx/platform/card/CardImage.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <optional>

#include "keplin/log.h"
#include "keplin/platform.h"
#include "keplin/text.h"
#include "psx/platform/Fs.h"
#include "psx/platform/card/CardDirectory.h"
#include "psx/platform/card/log_channels.h"

namespace psx::platform::card {
namespace {

using keplin::text::printable;

constexpr std::string_view kFormatted = "formatted blank card image (MC header + 15 free dir entries)";

// Why the last stdio call on the image failed; a short read sets no error number.
std::string failureText() { return errno != 0 ? std::strerror(errno) : "the image ends before it"; }

bool startsAsCard(const std::vector<std::uint8_t>& bytes) {
    return bytes.size() >= 2 && bytes[0] == 'M' && bytes[1] == 'C';
}

// The blank formatted card, every byte of it.
std::vector<std::uint8_t> blankCard() {
    std::vector<std::uint8_t> card(kImageBytes, 0);
    std::ranges::copy(CardDirectory::formatted(), card.begin());
    return card;
}

// A blank file, or one whose formatting a kill cut short: each of its frames
// is all zeros or the blank formatted card's frame, whole. Formatting it
// loses nothing.
bool partOfBlankCard(const std::vector<std::uint8_t>& bytes, const std::vector<std::uint8_t>& blank) {
    for (std::size_t start = 0; start < bytes.size(); start += kFrameBytes) {
        const std::span frame =
            std::span(bytes).subspan(start, std::min<std::size_t>(kFrameBytes, bytes.size() - start));
        const bool zeros = std::ranges::all_of(frame, [](std::uint8_t byte) { return byte == 0; });
        if (!zeros && !std::ranges::equal(frame, std::span(blank).subspan(start, kFrameBytes))) {
            return false;
        }
    }
    return true;
}

// What was found in a file that is not a card, so the user can tell which file it is.
std::string notACard(const std::vector<std::uint8_t>& bytes) {
    std::string start;
    for (std::size_t i = 0; i < std::min<std::size_t>(bytes.size(), 8); ++i) {
        start += fmt::format("{}{:02X}", i == 0 ? "" : " ", bytes[i]);
    }
    return fmt::format(
        "it is neither a memory card image nor blank: it begins {} where a card begins 4D 43 (\"MC\") ({}{} "
        "bytes); it was left untouched",
        start, bytes.size() == kImageBytes ? "at least " : "", bytes.size());
}

}  // namespace

bool CardImage::ensureOpen() {
    if (file_) {
        return true;
    }
    const std::string path = locator_();
    if (path == refusedPath_) {
        return false;
    }
    path_ = path;
    std::string cause;
    if (!open(cause)) {
        file_.reset();
        refusedPath_ = path_;
        refusal_ = cause;
        keplin::error(channel::kCard, "FAILED to open/create card image: {}: {}", printable(path_), printable(cause));
        return false;
    }
    refusedPath_.clear();
    refusal_.clear();
    keplin::info(channel::kCard, "{} ({} frames / 128 KB)", printable(path_), kFrames);
    return true;
}

// The image at the path, opened for reading and writing without waiting on
// a FIFO; only a regular file is a card.
bool CardImage::openExisting(std::string& cause, bool& missing) {
    const keplin::platform::RegularFile opened =
        keplin::platform::open_regular_file(path_, keplin::platform::FileAccess::read_write);
    missing = opened.missing();
    if (!opened.open()) {
        cause = opened.system_error != 0 ? std::strerror(opened.system_error) : fmt::format("it is {}", opened.kind);
        return false;
    }
    file_.reset(::fdopen(opened.descriptor, "r+b"));
    if (!file_) {
        cause = std::strerror(errno);
        ::close(opened.descriptor);
        return false;
    }
    return true;
}

// Only a missing image is created and only one that holds nothing (but,
// maybe, part of a blank card's directory) formatted: an image that exists
// but cannot be opened, or holds anything but a card, is never replaced by
// a blank card.
bool CardImage::open(std::string& cause) {
    Fs::ensureParentDirs(path_);
    keplin::platform::remove_stale_temporaries(path_);
    bool missing = false;
    if (!openExisting(cause, missing)) {
        if (!missing || Fs::exists(path_)) {
            return false;
        }
        if (!create(cause)) {
            return false;
        }
    }
    std::vector<std::uint8_t> found;
    if (!readAll(found)) {
        cause = fmt::format("cannot read it: {}", failureText());
        return false;
    }
    const std::vector<std::uint8_t> blank = blankCard();
    const bool unformatted = partOfBlankCard(found, blank);
    if (!startsAsCard(found) && !unformatted) {
        cause = notACard(found);
        return false;
    }
    if (const std::optional<std::uintmax_t> size = fileSize(); !size || *size > kImageBytes) {
        cause = size ? fmt::format("it is {} bytes, longer than a card image's {}; it was left untouched", *size,
                                   kImageBytes)
                     : fmt::format("cannot find its size: {}", std::strerror(errno));
        return false;
    }
    if (!pad(cause)) {
        return false;
    }
    return !unformatted || format(found, blank, cause);
}

std::optional<std::uintmax_t> CardImage::fileSize() const {
    struct stat status {};
    if (::fstat(::fileno(file_.get()), &status) != 0) {
        return std::nullopt;
    }
    return static_cast<std::uintmax_t>(status.st_size);
}

bool CardImage::replace(std::span<const std::uint8_t, kImageBytes> image, std::string& cause) {
    if (!ensureOpen()) {
        cause = "no card image is open";
        return false;
    }
    // A card linked in from elsewhere stays linked, and keeps its permissions.
    const std::optional<std::filesystem::path> target = keplin::platform::link_target(path_, cause);
    if (!target) {
        return false;
    }
    struct stat status {};
    const std::filesystem::perms perms = ::fstat(::fileno(file_.get()), &status) == 0
                                             ? static_cast<std::filesystem::perms>(status.st_mode & 07777)
                                             : std::filesystem::perms::owner_read | std::filesystem::perms::owner_write;
    if (!keplin::platform::write_file_atomically(*target, {reinterpret_cast<const char*>(image.data()), image.size()},
                                                 perms, cause)) {
        return false;
    }
    // The handle still names the file that was replaced.
    file_.reset();
    bool missing = false;
    if (!openExisting(cause, missing)) {
        cause = fmt::format("the new image is in place but could not be opened again: {}", cause);
        return false;
    }
    return true;
}

// A new image, formatted, written whole beside the path and then put in
// place, or not at all: a disk that fills up part way, or a kill, leaves no
// short or half-formatted card that a later run would take for the
// player's. A file made at the path meanwhile by someone else is kept.
bool CardImage::create(std::string& cause) {
    std::string error;
    std::optional<keplin::platform::PendingFile> image =
        keplin::platform::PendingFile::create(path_, Fs::kReadableByAll, error);
    const std::vector<std::uint8_t> blank = blankCard();
    if (!image || !image->write({reinterpret_cast<const char*>(blank.data()), blank.size()}, error) ||
        !image->commit_new(error)) {
        cause = fmt::format("cannot create it: {}", error);
        return false;
    }
    bool missing = false;
    if (!openExisting(error, missing)) {
        cause = fmt::format("it was created but cannot be opened: {}", error);
        return false;
    }
    keplin::info(channel::kCard, "{}", kFormatted);
    return true;
}

// A short image keeps its bytes and gains zeros up to the card's size.
bool CardImage::pad(std::string& cause) {
    errno = 0;
    long size = -1;
    if (std::fseek(file_.get(), 0, SEEK_END) == 0) {
        size = std::ftell(file_.get());
    }
    if (size < 0) {
        cause = fmt::format("cannot find its size: {}", failureText());
        return false;
    }
    const std::vector<std::uint8_t> zeros(kImageBytes - std::min<std::size_t>(size, kImageBytes));
    if (!zeros.empty() &&
        (std::fwrite(zeros.data(), 1, zeros.size(), file_.get()) != zeros.size() || std::fflush(file_.get()) != 0)) {
        cause = fmt::format("cannot extend it to {} bytes: {}", kImageBytes, failureText());
        return false;
    }
    return true;
}

// The directory frames the blank card has and the image lacks, its header
// frame last: until then the image reads as no card, so that nothing takes
// a half-written directory for the player's, and a run killed part way
// leaves an image the next run formats.
bool CardImage::format(const std::vector<std::uint8_t>& found, const std::vector<std::uint8_t>& blank,
                       std::string& cause) {
    const auto frameOf = [](const std::vector<std::uint8_t>& bytes, unsigned frame) {
        return std::span(bytes).subspan(frame * kFrameBytes).first<kFrameBytes>();
    };
    const auto lacks = [&](unsigned frame) {
        return found.size() < (frame + 1) * kFrameBytes ||
               !std::ranges::equal(frameOf(found, frame), frameOf(blank, frame));
    };
    bool wrote = false;
    for (unsigned step = 1; step <= kDirectoryFrames; ++step) {
        const unsigned frame = step % kDirectoryFrames;
        if (!lacks(frame)) {
            continue;
        }
        if (!writeRaw(frame, frameOf(blank, frame))) {
            cause = fmt::format("cannot format it: {}", failureText());
            return false;
        }
        wrote = true;
    }
    if (wrote) {
        keplin::info(channel::kCard, "{}", kFormatted);
    }
    return true;
}

bool CardImage::readRaw(unsigned frame, std::span<std::uint8_t, kFrameBytes> out) {
    errno = 0;
    if (std::fseek(file_.get(), static_cast<long>(frame) * kFrameBytes, SEEK_SET) != 0 ||
        std::fread(out.data(), 1, kFrameBytes, file_.get()) != kFrameBytes) {
        keplin::error(channel::kCard, "read frame {} of {} failed: {}", frame, printable(path_), failureText());
        std::ranges::fill(out, 0);
        return false;
    }
    return true;
}

bool CardImage::writeRaw(unsigned frame, std::span<const std::uint8_t, kFrameBytes> in) {
    errno = 0;
    if (std::fseek(file_.get(), static_cast<long>(frame) * kFrameBytes, SEEK_SET) != 0 ||
        std::fwrite(in.data(), 1, kFrameBytes, file_.get()) != kFrameBytes || std::fflush(file_.get()) != 0) {
        keplin::error(channel::kCard, "write frame {} of {} failed: {}", frame, printable(path_), failureText());
        return false;
    }
    return true;
}

bool CardImage::readFrame(unsigned frame, std::span<std::uint8_t, kFrameBytes> out) {
    std::ranges::fill(out, 0);
    if (frame >= kFrames) {
        keplin::error(channel::kCard, "read frame {} is past the end of a {}-frame card — refusing", frame, kFrames);
        return false;
    }
    if (!ensureOpen()) {
        keplin::debug(channel::kCard, "read frame {}: no card image is open ({})", frame, printable(path_));
        return false;
    }
    return readRaw(frame, out);
}

bool CardImage::writeFrame(unsigned frame, std::span<const std::uint8_t, kFrameBytes> in) {
    if (frame >= kFrames) {
        keplin::error(channel::kCard, "write frame {} is past the end of a {}-frame card — refusing", frame, kFrames);
        return false;
    }
    if (!ensureOpen()) {
        keplin::debug(channel::kCard, "write frame {}: no card image is open ({})", frame, printable(path_));
        return false;
    }
    return writeRaw(frame, in);
}

bool CardImage::readAll(std::vector<std::uint8_t>& out) {
    out.assign(kImageBytes, 0);
    std::fflush(file_.get());
    errno = 0;
    if (std::fseek(file_.get(), 0, SEEK_SET) != 0) {
        out.clear();
        return false;
    }
    out.resize(std::fread(out.data(), 1, out.size(), file_.get()));
    if (std::ferror(file_.get()) != 0) {
        std::clearerr(file_.get());
        out.clear();
        return false;
    }
    return true;
}

std::vector<std::uint8_t> CardImage::bytes() {
    std::vector<std::uint8_t> out;
    readAll(out);
    return out;
}

}  // namespace psx::platform::card
