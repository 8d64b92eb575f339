#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "psx/platform/BlobReader.h"
#include "psx/platform/BlobWriter.h"
#include "psx/platform/Memcard.h"
#include "psx/state/MachineParts.h"

namespace psx::cd {

class Cd;

}
// The "card" section (the whole memory card image with the BIOS's card file
// descriptors and the directory scan) and the "cd" section (the native CD
// library's state). Loading "card" rewrites the card's image file.
namespace psx::state {

inline constexpr std::uint8_t kCardLayout = 8;
inline constexpr std::uint8_t kCdLayout = 8;
inline constexpr std::uint32_t kCardImageBytes = 131072;
inline constexpr std::uint32_t kCardFrames = 1024;
// The BIOS's descriptor table: fd 0-2 are never card files.
inline constexpr std::uint32_t kCardDescriptorSlots = 11;
inline constexpr std::uint32_t kCardPatternSlot = 64;

struct SavedCard {
    std::vector<std::uint8_t> image;
    std::array<Memcard::Descriptor, Memcard::kDescriptorCount> descriptors{};
    std::string pattern;
    std::uint32_t scanCursor = 0;
};

struct SavedCd {
    std::array<std::uint8_t, 8> result{};
    bool hasResult = false;
    std::int32_t position = -1;
    bool readActive = false;
};

// Fails, leaving only the layout byte written, when the card cannot be opened or read.
void writeCardSection(const MachineParts& machine, psx::platform::BlobWriter& writer, std::string& error);
// Decodes and checks the whole payload before the card file is rewritten.
bool readCardSection(const MachineParts& machine, psx::platform::BlobReader& reader, std::string& error);
// The card a payload after its layout byte holds, every open descriptor a card file's.
std::optional<SavedCard> decodeCardPayload(psx::platform::BlobReader& reader, std::string& error);

void writeCdSection(const MachineParts& machine, psx::platform::BlobWriter& writer);
bool readCdSection(const MachineParts& machine, psx::platform::BlobReader& reader, std::string& error);
std::optional<SavedCd> decodeCdSection(psx::platform::BlobReader& reader, std::string& error);

}  // namespace psx::state
