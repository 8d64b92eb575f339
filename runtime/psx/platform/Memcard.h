#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "psx/game/HostIdentity.h"
#include "psx/input/CardSnapshot.h"
#include "psx/platform/card/CardDirectory.h"
#include "psx/platform/card/CardImage.h"
#include "psx/platform/card/SyscallLog.h"
#include "psx/platform/card/card_layout.h"

class Core;
class Hle;

// The memory card in slot 1 as the BIOS serves it: the file calls of device
// "bu" over the card's directory, the raw frame calls and the card status
// calls, with the card's completion and error events. The image file and the
// directory are the card's own (psx::platform::card); this class keeps the
// open descriptors and the directory scan of the guest.
class Memcard {
public:
    // An open card file, fd 3..10.
    struct Descriptor {
        std::uint32_t used = 0;
        std::uint32_t slot = 0;  // the directory frame of its first block, 1..15
        std::uint32_t position = 0;
        std::uint32_t size = 0;
    };

    using Frame = psx::platform::card::Frame;

    static constexpr unsigned kFrameBytes = psx::platform::card::kFrameBytes;
    static constexpr unsigned kDescriptorCount = 8;
    static constexpr unsigned kFirstDescriptor = 3;
    static constexpr std::size_t kPatternMax = 63;

    // Card events: the BIOS's card class, then the software card class.
    static constexpr unsigned kCardEventClass = 0xF4000001;
    static constexpr unsigned kSoftCardEventClass = 0xF0000011;
    static constexpr unsigned kIoEnd = 0x0004;
    static constexpr unsigned kIoError = 0x8000;

    Memcard() = default;
    Memcard(const Memcard&) = delete;
    Memcard& operator=(const Memcard&) = delete;

    // ORVANTA_CARD when set, else the player's card under the per-user data directory.
    static std::string resolvePath(const psx::game::HostIdentity& identity);
    // The blank frames 0..15 of a formatted card.
    static std::array<std::uint8_t, psx::platform::card::kDirectoryFrames * kFrameBytes> formattedDirectory();

    // Opens the card, first moving one an older version left in the working directory.
    void init();
    bool isOpen() const { return image_.isOpen(); }
    bool readFrame(unsigned frame, std::span<std::uint8_t, kFrameBytes> out);
    bool writeFrame(unsigned frame, std::span<const std::uint8_t, kFrameBytes> in);
    // The whole image at once, as a state load puts it back: the file holds
    // the old image or the new one whenever the run stops.
    bool replaceImage(std::span<const std::uint8_t, psx::platform::card::kImageBytes> image, std::string& cause);
    psx::input::CardSnapshot snapshot();

    // The BIOS whose device table holds "bu" and which hears the card's
    // events, and the title's host facts that name the card's file.
    void attach(Hle& hle, const psx::game::HostIdentity& identity);
    void install();
    bool dispatchBiosA0(unsigned fn, Core& core);
    bool dispatchBiosB0(unsigned fn, Core& core);
    void restoreScanCursor(std::string_view pattern, std::uint32_t cursor);
    // What a save state carries beside the image: descriptors of fd 3..10 and the scan.
    const std::array<Descriptor, kDescriptorCount>& descriptors() const { return descriptors_; }
    void restoreDescriptors(const std::array<Descriptor, kDescriptorCount>& descriptors) { descriptors_ = descriptors; }
    std::string_view scanPattern() const { return scanPattern_.data(); }
    std::uint32_t scanCursor() const { return scanCursor_; }
    // The image's path: the one last opened or tried, else the one configured.
    std::string imagePath() const;
    // Why the card could not be opened at that path; empty when it was, or was not tried.
    const std::string& openFailure() const { return image_.refusal(); }

    psx::platform::card::SyscallLog calls;

private:
    std::string configuredPath() const;
    std::optional<std::string> guestName(Core& core, std::uint32_t address, std::string_view call) const;
    void scanBegin(std::string_view pattern);
    bool scanNext(Core& core, std::uint32_t dirent);
    std::optional<unsigned> allocateDescriptor(unsigned slot);
    Descriptor* openDescriptor(unsigned fd);
    std::optional<std::vector<unsigned>> transferBlocks(Core& core, std::string_view verb, unsigned fd,
                                                        const Descriptor& descriptor, std::uint32_t length);
    void deliverComplete();
    void deliverError();

    void open(Core& core);
    void seek(Core& core);
    void read(Core& core);
    void write(Core& core);
    void close(Core& core);
    void firstFile(Core& core);
    void nextFile(Core& core);
    void erase(Core& core);
    void writeRawFrame(Core& core);
    void readRawFrame(Core& core);

    Hle* hle_ = nullptr;
    // None until the machine attaches the card.
    psx::game::HostIdentity identity_;
    // The old card this run keeps using when it could not be moved.
    std::string adoptedPath_;
    psx::platform::card::CardImage image_{[this] { return configuredPath(); }};
    psx::platform::card::CardDirectory directory_{image_};
    std::array<Descriptor, kDescriptorCount> descriptors_{};
    std::array<char, kPatternMax + 1> scanPattern_{};
    std::uint32_t scanCursor_ = 1;
};
