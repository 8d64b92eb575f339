#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

// The MDEC cases recorded on a console (read at run time from the shared
// reference data, never copied into the tree): what a test program sent the
// decoder, the words the console gave back, and the harness that feeds the
// bound kit decoder the same way and scores its words against the console's.
namespace mdectest {

std::filesystem::path caseDirectory(const std::string& name);

enum class Reader : std::uint8_t {
    port,
    dma
};

struct Item {
    enum class Kind : std::uint8_t {
        control,    // a write to the status port
        command,    // a command word to the data port
        parameter,  // a parameter word: by the data port, or by DMA
        read        // `value` output words, by the port or by DMA
    };
    Kind kind;
    std::uint32_t value;
    bool byDma;
};

struct ExpectedWord {
    std::uint32_t word;
    std::uint32_t mask;  // the bits the console's record knows
};

struct ConsoleCase {
    std::string name;
    std::vector<Item> items;
    std::vector<ExpectedWord> expected;
    bool fourBit = false;  // else 15-bit pixels
};

// The case in `directory` with the expected words of `expectedFile`, or an
// error naming the file and line that could not be read.
struct LoadedCase {
    std::optional<ConsoleCase> loaded;
    std::string error;
};
LoadedCase loadCase(const std::filesystem::path& directory, const std::string& expectedFile);

// Feeds the bound decoder the case's items as the console received them,
// draining output while input waits; `reader` replaces the case's own way of
// reading. DMA reads land where their placement offset puts them.
struct FeedResult {
    std::vector<std::uint32_t> words;
    unsigned extraWords = 0;  // left in the output FIFO before a reset or at the end
    std::string stall;        // what the harness waited for in vain; empty when it never stalled
};
FeedResult feedCase(const ConsoleCase& recorded, std::optional<Reader> reader = std::nullopt);

struct Score {
    unsigned exactPixels = 0;
    unsigned pixels = 0;
    unsigned worstDifference = 0;  // per 4-bit pixel or 5-bit channel
    double exactShare() const { return pixels == 0 ? 0.0 : double(exactPixels) / pixels; }
};
// Compares the words the two have in common.
Score score(const ConsoleCase& recorded, const std::vector<std::uint32_t>& words);

}  // namespace mdectest
