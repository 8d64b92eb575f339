#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "psx/platform/card/card_layout.h"

namespace psx::platform::card {

// The card's image file on the host, opened on first use at the path the
// locator names and read and written by frame; every write reaches the disk
// at once. A missing image is created formatted, a short one padded with
// zeros, a blank one (or one whose formatting a kill cut short) formatted;
// a file that is neither a card nor blank, is longer than a card or is no
// regular file is never touched. A path that cannot be opened is reported
// once, with its cause, and is not tried again until the locator names
// another path.
class CardImage {
public:
    using Locator = std::function<std::string()>;

    explicit CardImage(Locator locator) : locator_(std::move(locator)) {}

    // Opens the image when it is not open yet; false while there is no card.
    bool ensureOpen();
    bool isOpen() const { return file_ != nullptr; }
    // The path last opened or tried.
    const std::string& path() const { return path_; }
    // Why the last open of that path failed; empty when it did not.
    const std::string& refusal() const { return refusal_; }

    bool readFrame(unsigned frame, std::span<std::uint8_t, kFrameBytes> out);
    bool writeFrame(unsigned frame, std::span<const std::uint8_t, kFrameBytes> in);
    // The open image's bytes, at most one card's worth; empty when unreadable.
    std::vector<std::uint8_t> bytes();
    // Puts a whole image in place of the file at once (a temporary beside it,
    // renamed over it): a reader, or a run killed meanwhile, finds the old
    // image or the new one, never a mixture. False with the cause otherwise,
    // the old image then still in place.
    bool replace(std::span<const std::uint8_t, kImageBytes> image, std::string& cause);

private:
    struct FileCloser {
        void operator()(std::FILE* f) const { std::fclose(f); }
    };

    bool open(std::string& cause);
    bool openExisting(std::string& cause, bool& missing);
    bool create(std::string& cause);
    bool pad(std::string& cause);
    std::optional<std::uintmax_t> fileSize() const;
    bool format(const std::vector<std::uint8_t>& found, const std::vector<std::uint8_t>& blank, std::string& cause);
    bool readAll(std::vector<std::uint8_t>& out);
    bool readRaw(unsigned frame, std::span<std::uint8_t, kFrameBytes> out);
    bool writeRaw(unsigned frame, std::span<const std::uint8_t, kFrameBytes> in);

    Locator locator_;
    std::unique_ptr<std::FILE, FileCloser> file_;
    std::string path_;
    std::string refusedPath_;  // the path whose open failed, empty when none did
    std::string refusal_;
};

}  // namespace psx::platform::card
