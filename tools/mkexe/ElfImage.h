#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// The loadable view of a 32-bit little-endian MIPS ELF executable: its entry
// point, its PT_LOAD segments and its symbol table.
class ElfImage {
public:
    struct Segment {
        uint32_t address = 0;
        std::vector<uint8_t> bytes;  // the file-backed part
        uint32_t memorySize = 0;     // file-backed part plus zero fill
    };

    // Reads the file; on failure returns nothing and fills `error` with a
    // text that names the file and the cause.
    static std::optional<ElfImage> read(const std::string& path, std::string& error);

    uint32_t entry() const { return entry_; }
    const std::vector<Segment>& segments() const { return segments_; }
    std::optional<uint32_t> symbol(const std::string& name) const;

private:
    uint32_t entry_ = 0;
    std::vector<Segment> segments_;
    std::vector<std::pair<std::string, uint32_t>> symbols_;
};
