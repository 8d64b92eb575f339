/*
 * Reads and writes the save directory held in frames 1..kDirectorySlots of a CardImage. Each entry
 * is one frame: a state byte, a little-endian size at 4, a link at 8, a name at 10 and an XOR
 * checksum in the last byte. A save is a chain of entries. Its first entry carries the name and
 * size, each link holds the next slot minus one, and kNoLink ends the chain. create claims free
 * entries in slot order, chain follows links while rejecting bad ones, and erase frees the chain.
 * find and nextMatch look only at first-block entries, and nextMatch filters them with a glob
 * pattern.
 */
#include "psx/platform/card/CardDirectory.h"

#include <algorithm>
#include <cstring>

#include "keplin/little_endian.h"
#include "keplin/log.h"
#include "psx/platform/card/CardImage.h"
#include "psx/platform/card/log_channels.h"

namespace psx::platform::card {
namespace {

// Directory entry states as the console writes them; 0xA1..0xA3 mark a deleted save's blocks.
constexpr std::uint8_t kFree = 0xA0;
// useOf counts these deleted states as free, so create may reuse a deleted save's blocks.
constexpr std::uint8_t kDeletedFirst = 0xA1;
constexpr std::uint8_t kDeletedMiddle = 0xA2;
constexpr std::uint8_t kDeletedLast = 0xA3;
constexpr std::uint8_t kFirstBlock = 0x51;
constexpr std::uint8_t kMiddleBlock = 0x52;
constexpr std::uint8_t kLastBlock = 0x53;
constexpr std::uint16_t kNoLink = 0xFFFF;

// Entry fields.
constexpr unsigned kState = 0;
constexpr unsigned kSize = 4;
constexpr unsigned kLink = 8;
constexpr unsigned kName = 10;
constexpr unsigned kChecksum = kFrameBytes - 1;

BlockUse useOf(std::uint8_t state) {
    switch (state) {
        case kFree:
        case kDeletedFirst:
        case kDeletedMiddle:
        case kDeletedLast:
            return BlockUse::free;
        case kFirstBlock:
            return BlockUse::first;
        case kMiddleBlock:
            return BlockUse::middle;
        case kLastBlock:
            return BlockUse::last;
        default:
            // create warns about any other state byte and leaves its block alone.
            return BlockUse::unknown;
    }
}

BlockUse useOf(const Frame& entry) { return useOf(entry[kState]); }

// The checksum is the XOR of every byte before the last; for the format header, 'M' (0x4D) ^ 'C'
// (0x43) = 0x0E.
std::uint8_t checksum(const Frame& frame) {
    std::uint8_t sum = 0;
    for (unsigned i = 0; i < kChecksum; ++i) {
        sum ^= frame[i];
    }
    return sum;
}

// The link holds the next slot minus one, so slot 5 is stored as 4.
std::uint16_t linkOf(const Frame& entry) { return keplin::load_le16(entry.data() + kLink); }

std::string_view storedName(const Frame& entry) {
    const char* text = reinterpret_cast<const char*>(entry.data() + kName);
    // strnlen stops at kStoredNameMax, so a name with no NUL is not overrun.
    return {text, strnlen(text, CardDirectory::kStoredNameMax)};
}

// A directory entry as the console writes it: state, size, link, name, checksum.
Frame directoryEntry(std::uint8_t state, std::uint32_t size, std::uint16_t link, std::string_view name) {
    // The frame starts zero-filled, so unused bytes and a short name's terminator are 0 before the
    // checksum covers them.
    Frame frame{};
    frame[kState] = state;
    keplin::store_le32(frame.data() + kSize, size);
    keplin::store_le16(frame.data() + kLink, link);
    std::copy_n(name.begin(), std::min(name.size(), CardDirectory::kStoredNameMax), frame.begin() + kName);
    frame[kChecksum] = checksum(frame);
    return frame;
}

Frame freeEntry() { return directoryEntry(kFree, 0, kNoLink, {}); }

// '?' takes one character, '*' any run; everything else matches itself, over the whole name.
bool globMatches(std::string_view pattern, std::string_view name) {
    // starAt is the last '*' seen, and resumeAt is where in the name that star's run currently
    // ends. On a mismatch the star takes one more character and matching retries. For "B*S"
    // against "BAS": 'B' matches, '*' sets resumeAt=1, 'S' fails on 'A', so n becomes 2 and 'S'
    // matches.
    std::size_t p = 0, n = 0;
    std::size_t starAt = std::string_view::npos, resumeAt = 0;
    while (n < name.size()) {
        if (p < pattern.size() && (pattern[p] == '?' || pattern[p] == name[n])) {
            ++p;
            ++n;
        } else if (p < pattern.size() && pattern[p] == '*') {
            starAt = p++;
            resumeAt = n;
        } else if (starAt != std::string_view::npos) {
            p = starAt + 1;
            n = ++resumeAt;
        } else {
            return false;
        }
    }
    // Trailing stars match an empty rest, so "A*" matches "A".
    while (p < pattern.size() && pattern[p] == '*') {
        ++p;
    }
    // An empty pattern matches only an empty name.
    return p == pattern.size();
}

}  // namespace

std::array<std::uint8_t, kDirectoryFrames * kFrameBytes> CardDirectory::formatted() {
    std::array<std::uint8_t, kDirectoryFrames * kFrameBytes> bytes{};
    Frame header{};
    // Frame 0 is the card header, "MC" with its checksum; directory slots start at frame 1.
    header[0] = 'M';
    header[1] = 'C';
    header[kChecksum] = checksum(header);
    std::ranges::copy(header, bytes.begin());
    const Frame entry = freeEntry();
    for (unsigned slot = 1; slot <= kDirectorySlots; ++slot) {
        std::ranges::copy(entry, bytes.begin() + slot * kFrameBytes);
    }
    return bytes;
}

std::optional<unsigned> CardDirectory::find(std::string_view name) {
    // The sought name is cut the same way create stores it, so an over-long name still finds its
    // save.
    name = name.substr(0, std::min(name.size(), kStoredNameMax));
    for (unsigned slot = 1; slot <= kDirectorySlots; ++slot) {
        Frame entry;
        if (image_.readFrame(slot, entry) && useOf(entry) == BlockUse::first && storedName(entry) == name) {
            return slot;
        }
    }
    return std::nullopt;
}

std::optional<unsigned> CardDirectory::create(std::string_view name, std::uint32_t size) {
    // The block count rounds up and is at least 1, so size 0 takes 1 block and kBlockBytes+1 takes
    // 2.
    const std::uint32_t blocks = std::max<std::uint32_t>(1, (size + kBlockBytes - 1) / kBlockBytes);
    std::vector<unsigned> taken;
    // The scan stops once enough blocks are found, and an unreadable entry never counts as free.
    for (unsigned slot = 1; slot <= kDirectorySlots && taken.size() < blocks; ++slot) {
        Frame entry;
        if (!image_.readFrame(slot, entry)) {
            continue;
        }
        const BlockUse use = useOf(entry);
        if (use == BlockUse::unknown) {
            keplin::warn(channel::kCard, "directory entry {} has the unknown state 0x{:02X}; its block counts as used",
                         slot, entry[kState]);
        } else if (use == BlockUse::free) {
            taken.push_back(slot);
        }
    }
    // Nothing has been written yet, so a card without enough free blocks is left unchanged.
    if (taken.size() < blocks) {
        return std::nullopt;
    }
    for (std::size_t i = 0; i < taken.size(); ++i) {
        const bool last = i + 1 == taken.size();
        const auto link = last ? kNoLink : static_cast<std::uint16_t>(taken[i + 1] - 1);
        // Only the first entry carries the size and name; later ones store 0 and no name.
        const Frame entry = i == 0 ? directoryEntry(kFirstBlock, size, link, name)
                            : last ? directoryEntry(kLastBlock, 0, link, {})
                                   : directoryEntry(kMiddleBlock, 0, link, {});
        if (!image_.writeFrame(taken[i], entry)) {
            return std::nullopt;
        }
    }
    // The first slot is the one find and nextMatch later report for this save.
    return taken.front();
}

// A link that leaves the directory, loops or lands on an entry that is not
// the save's next block ends the chain, so a damaged directory never lends a
// save another save's blocks.
std::vector<unsigned> CardDirectory::chain(unsigned slot) {
    std::vector<unsigned> blocks;
    Frame entry;
    // An out-of-range slot, an unreadable one or one that is not a first block gives an empty
    // chain.
    if (slot < 1 || slot > kDirectorySlots || !image_.readFrame(slot, entry) || useOf(entry) != BlockUse::first) {
        return blocks;
    }
    blocks.push_back(slot);
    // A one-block save keeps the first state with kNoLink, so the loop never runs for it.
    while (linkOf(entry) != kNoLink && useOf(entry) != BlockUse::last) {
        const unsigned next = linkOf(entry) + 1u;
        if (next > kDirectorySlots || std::ranges::find(blocks, next) != blocks.end() ||
            !image_.readFrame(next, entry) || (useOf(entry) != BlockUse::middle && useOf(entry) != BlockUse::last)) {
            break;
        }
        blocks.push_back(next);
    }
    return blocks;
}

void CardDirectory::erase(unsigned slot) {
    // A slot that is not a first block has an empty chain, so nothing is erased.
    const Frame entry = freeEntry();
    for (const unsigned block : chain(slot)) {
        image_.writeFrame(block, entry);
    }
}

std::uint32_t CardDirectory::size(unsigned slot) {
    Frame entry;
    image_.readFrame(slot, entry);
    // Only a first-block entry holds a real size; the other entries are written with 0.
    return keplin::load_le32(entry.data() + kSize);
}

std::optional<CardDirectory::Save> CardDirectory::nextMatch(std::string_view pattern, unsigned from) {
    // The search starts at from itself, so a scan that goes on passes the slot after its last
    // match.
    for (unsigned slot = from; slot <= kDirectorySlots; ++slot) {
        Frame entry;
        if (image_.readFrame(slot, entry) && useOf(entry) == BlockUse::first &&
            globMatches(pattern, storedName(entry))) {
            return Save{slot, std::string(storedName(entry)), keplin::load_le32(entry.data() + kSize)};
        }
    }
    return std::nullopt;
}

}  // namespace psx::platform::card
