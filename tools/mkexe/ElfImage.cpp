/*
 * Parses a 32-bit little-endian MIPS ELF file read whole into memory: it checks the identification
 * and machine, copies the file-backed bytes of each PT_LOAD segment with non-zero memory size, and
 * collects name and value of each symbol in every symbol-table section, using the string table its
 * link names. Reads go through Bytes after a has() check on the range; a failed check ends read
 * with an error text.
 */
#include "ElfImage.h"

#include <cstring>
#include <fstream>
#include <iterator>

#include "keplin/little_endian.h"

namespace {

// The ELF numbers for the MIPS machine, a PT_LOAD segment and a SHT_SYMTAB section.
constexpr uint16_t kMachineMips = 8;
constexpr uint32_t kSegmentLoad = 1;
constexpr uint32_t kSectionSymbols = 2;

// u16, u32 and at do no bounds check of their own, so callers test the range with has() first.
class Bytes {
public:
    explicit Bytes(std::vector<uint8_t> data) : data_(std::move(data)) {}

    // Offsets and sizes are 64-bit, so a 32-bit offset plus a 32-bit size cannot wrap.
    bool has(uint64_t offset, uint64_t size) const { return offset + size <= data_.size(); }
    uint16_t u16(uint64_t offset) const { return keplin::load_le16(at(offset)); }
    uint32_t u32(uint64_t offset) const { return keplin::load_le32(at(offset)); }
    const uint8_t* at(uint64_t offset) const { return data_.data() + offset; }

private:
    std::vector<uint8_t> data_;
};

}  // namespace

std::optional<ElfImage> ElfImage::read(const std::string& path, std::string& error) {
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        error = path + ": cannot open";
        return std::nullopt;
    }
    const Bytes elf({std::istreambuf_iterator<char>(file), {}});
    const auto fail = [&](const std::string& cause) {
        error = path + ": " + cause;
        return std::nullopt;
    };
    // 52 bytes is the 32-bit ELF header, which holds every header field read below.
    if (!elf.has(0, 52) || std::memcmp(elf.at(0),
                                       "\x7F"
                                       "ELF",
                                       4) != 0) {
        return fail("not an ELF file");
    }
    // EI_CLASS 1 means 32-bit, EI_DATA 1 little-endian.
    if (elf.at(4)[0] != 1 || elf.at(5)[0] != 1) {
        return fail("not a 32-bit little-endian ELF file");
    }
    if (elf.u16(18) != kMachineMips) {
        return fail("not a MIPS executable");
    }

    ElfImage image;
    // e_entry at 24, e_phoff 28, e_shoff 32, e_phentsize 42, e_phnum 44, e_shentsize 46, e_shnum
    // 48.
    image.entry_ = elf.u32(24);
    const uint32_t programHeaders = elf.u32(28);
    const uint32_t sectionHeaders = elf.u32(32);
    const uint16_t programEntrySize = elf.u16(42);
    const uint16_t programCount = elf.u16(44);
    const uint16_t sectionEntrySize = elf.u16(46);
    const uint16_t sectionCount = elf.u16(48);

    for (uint16_t i = 0; i < programCount; ++i) {
        // Entries are spaced by the header's entry size; with e_phoff 52 and size 32, entry 2
        // starts at 116.
        const uint64_t header = programHeaders + uint64_t(i) * programEntrySize;
        if (!elf.has(header, 32)) {
            return fail("program header table runs past the end of the file");
        }
        if (elf.u32(header) != kSegmentLoad) {
            continue;
        }
        // p_offset at +4, p_vaddr +8, p_filesz +16, p_memsz +20.
        const uint32_t offset = elf.u32(header + 4);
        const uint32_t fileSize = elf.u32(header + 16);
        if (!elf.has(offset, fileSize)) {
            return fail("a loadable segment runs past the end of the file");
        }
        Segment segment;
        segment.address = elf.u32(header + 8);
        segment.bytes.assign(elf.at(offset), elf.at(offset) + fileSize);
        segment.memorySize = elf.u32(header + 20);
        // Segments taking no memory are dropped; memory past bytes is zero fill.
        if (segment.memorySize > 0) {
            image.segments_.push_back(std::move(segment));
        }
    }

    for (uint16_t i = 0; i < sectionCount; ++i) {
        const uint64_t header = sectionHeaders + uint64_t(i) * sectionEntrySize;
        if (!elf.has(header, 40)) {
            return fail("section header table runs past the end of the file");
        }
        if (elf.u32(header + 4) != kSectionSymbols) {
            continue;
        }
        // sh_offset at +16, sh_size +20, sh_link +24, the index of the symbols' string table
        // section.
        const uint32_t offset = elf.u32(header + 16);
        const uint32_t size = elf.u32(header + 20);
        const uint32_t link = elf.u32(header + 24);
        const uint64_t stringsHeader = sectionHeaders + uint64_t(link) * sectionEntrySize;
        if (link >= sectionCount || !elf.has(offset, size) || !elf.has(stringsHeader, 40)) {
            return fail("symbol table runs past the end of the file");
        }
        const uint32_t strings = elf.u32(stringsHeader + 16);
        const uint32_t stringsSize = elf.u32(stringsHeader + 20);
        if (!elf.has(strings, stringsSize)) {
            return fail("string table runs past the end of the file");
        }
        // 16-byte Elf32_Sym entries with st_name at 0 and st_value at 4; a trailing partial entry
        // is skipped.
        for (uint32_t symbol = offset; symbol + 16 <= offset + size; symbol += 16) {
            const uint32_t name = elf.u32(symbol);
            // Names starting outside the string table are skipped.
            if (name >= stringsSize) {
                continue;
            }
            const char* text = reinterpret_cast<const char*>(elf.at(strings + name));
            // strnlen stops at the table's end when a name lacks its zero byte.
            image.symbols_.emplace_back(std::string(text, strnlen(text, stringsSize - name)), elf.u32(symbol + 4));
        }
    }
    if (image.segments_.empty()) {
        return fail("no loadable segment");
    }
    return image;
}

// Linear search; when several symbols share the name, the first read wins.
std::optional<uint32_t> ElfImage::symbol(const std::string& name) const {
    for (const auto& [symbolName, value] : symbols_) {
        if (symbolName == name) {
            return value;
        }
    }
    return std::nullopt;
}
