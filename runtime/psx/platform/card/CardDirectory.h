#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "psx/platform/card/card_layout.h"

namespace psx::platform::card {

class CardImage;

// What a directory entry says of its block.
enum class BlockUse : std::uint8_t {
    free = 0,     // never used, or a deleted save's block
    first = 1,    // the first block of a save; the entry holds its name and size
    middle = 2,   // a block inside a save's chain
    last = 3,     // the last block of a save's chain
    unknown = 4,  // a state no card writes; the block is left alone as if used
};

// The card's directory, frames 1..15 of the image: entry s describes block
// s, and a save is the chain of blocks its entries link together. Each
// entry holds a state, a size, the next block's link, a name and a checksum.
class CardDirectory {
public:
    // A save the directory lists: its first block, name and size.
    struct Save {
        unsigned slot = 0;
        std::string name;
        std::uint32_t size = 0;
    };

    static constexpr std::size_t kStoredNameMax = 117;

    explicit CardDirectory(CardImage& image) : image_(image) {}

    // The blank frames 0..15 of a formatted card.
    static std::array<std::uint8_t, kDirectoryFrames * kFrameBytes> formatted();

    // The first block of the save stored under `name`.
    std::optional<unsigned> find(std::string_view name);
    // Chains as many free blocks as `size` needs, lowest first; the first block.
    std::optional<unsigned> create(std::string_view name, std::uint32_t size);
    // The blocks of the save whose first block is `slot`, in file order.
    std::vector<unsigned> chain(unsigned slot);
    // Frees every block of the save; its data frames keep their bytes.
    void erase(unsigned slot);
    // The size recorded for the save whose first block is `slot`.
    std::uint32_t size(unsigned slot);
    // The first save from block `from` on whose whole name matches the pattern
    // ('?' one character, '*' any run).
    std::optional<Save> nextMatch(std::string_view pattern, unsigned from);

private:
    CardImage& image_;
};

}  // namespace psx::platform::card
