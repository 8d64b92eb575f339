#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "psx/game/HostIdentity.h"
#include "psx/input/CardSnapshot.h"
#include "psx/platform/card/SyscallLog.h"

class Core;
class Game;

// The memory card in slot 1: one raw image file on the host in the console's
// card layout, read and written by 128-byte frame. Frame 0 is the header,
// frames 1..15 the directory (frame s describes block s), and block b holds
// frames 64b..64b+63, the 8,192 data bytes of one save block. A save spans
// the blocks its directory entries chain together. The BIOS file calls of
// device "bu", the raw frame calls and the card status calls are served
// here; every write reaches the disk at once.
class Memcard {
public:
    static constexpr unsigned kFrames = 1024;
    static constexpr unsigned kFrameBytes = 128;
    static constexpr std::size_t kImageBytes = std::size_t{kFrames} * kFrameBytes;
    static constexpr unsigned kBlockFrames = 64;
    static constexpr unsigned kBlockBytes = kBlockFrames * kFrameBytes;
    static constexpr unsigned kDirectorySlots = 15;
    static constexpr unsigned kDescriptorCount = 8;
    static constexpr unsigned kFirstDescriptor = 3;
    static constexpr std::size_t kStoredNameMax = 117;
    static constexpr std::size_t kPatternMax = 63;
    static constexpr const char* kDefaultPath = "scratch/saves/card.mcr";

    // Directory entry states.
    static constexpr std::uint8_t kFree = 0xA0;
    static constexpr std::uint8_t kFirstBlock = 0x51;
    static constexpr std::uint8_t kMiddleBlock = 0x52;
    static constexpr std::uint8_t kLastBlock = 0x53;
    static constexpr std::uint16_t kNoLink = 0xFFFF;

    // Card events: the BIOS's card class, then the software card class.
    static constexpr unsigned kCardEventClass = 0xF4000001;
    static constexpr unsigned kSoftCardEventClass = 0xF0000011;
    static constexpr unsigned kIoEnd = 0x0004;
    static constexpr unsigned kIoError = 0x8000;

    using Frame = std::array<std::uint8_t, kFrameBytes>;

    struct FileCloser {
        void operator()(std::FILE* f) const { std::fclose(f); }
    };

    // An open card file, fd 3..10.
    struct Descriptor {
        std::uint32_t used = 0;
        std::uint32_t slot = 0;
        std::uint32_t position = 0;
        std::uint32_t size = 0;
    };

    static std::string resolvePath(const psx::game::HostIdentity& identity);
    void init();
    bool isOpen() const { return file != nullptr; }

    bool readFrame(unsigned frame, std::span<std::uint8_t, kFrameBytes> out);
    bool writeFrame(unsigned frame, std::span<const std::uint8_t, kFrameBytes> in);
    psx::input::CardSnapshot snapshot();

    void install();
    bool dispatchBiosA0(unsigned fn, Core& core);
    bool dispatchBiosB0(unsigned fn, Core& core);
    void restoreScanCursor(std::string_view pattern, std::uint32_t cursor);

    // The blank frames 0..15 of a formatted card.
    static std::array<std::uint8_t, 16 * kFrameBytes> formattedDirectory();
    int dirFind(std::string_view name);
    int dirCreate(std::string_view name, std::uint32_t size);
    void dirScanBegin(std::string_view pattern);
    bool dirScanNext(Core& core, std::uint32_t dirent);
    int fdAlloc(unsigned slot);
    void deliverComplete(Core& core);
    void deliverError(Core& core);

    Game* game = nullptr;
    std::unique_ptr<std::FILE, FileCloser> file;
    std::string path;
    psx::platform::card::SyscallLog calls;
    std::array<Descriptor, kDescriptorCount> descriptors{};
    std::array<char, kPatternMax + 1> scanPattern{};
    std::uint32_t scanCursor = 1;

private:
    void createImage();
    bool padImage();
    bool readRaw(unsigned frame, std::span<std::uint8_t, kFrameBytes> out);
    bool writeRaw(unsigned frame, std::span<const std::uint8_t, kFrameBytes> in);
    std::vector<std::uint8_t> imageBytes();

    std::vector<unsigned> chainOf(unsigned slot);
    Descriptor* openDescriptor(unsigned fd);
    std::string guestName(Core& core, std::uint32_t address) const;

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
    void writeGuestStream(Core& core, unsigned fd);
};
