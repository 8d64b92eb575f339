/*
 * Checks mkexe's PS-X EXE output against the ELF it was built from. The bytes of both files are
 * read directly, with little-endian helpers and a program-header walk that don't depend on mkexe.
 * The tool is also run on a file that isn't an ELF, and the test expects a nonzero status, an
 * error message and no output file.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/files.h"

namespace {

using Bytes = std::vector<uint8_t>;
using testsupport::readBytes;

uint32_t le32(const Bytes& bytes, size_t offset) {
    // The top byte is widened to uint32_t before the 24-bit shift, so a byte of 0x80 or more
    // cannot overflow a signed int.
    return bytes[offset] | bytes[offset + 1] << 8 | bytes[offset + 2] << 16 | uint32_t(bytes[offset + 3]) << 24;
}

uint16_t le16(const Bytes& bytes, size_t offset) { return uint16_t(bytes[offset] | bytes[offset + 1] << 8); }

struct LoadSegment {
    uint32_t address, offset, fileSize;
};

// Read straight from the ELF program headers, independently of mkexe.
std::vector<LoadSegment> loadSegments(const Bytes& elf) {
    std::vector<LoadSegment> segments;
    // These are 32-bit ELF header offsets: e_phoff at 28, e_phnum at 44 and e_phentsize at 42.
    const uint32_t table = le32(elf, 28);
    for (unsigned i = 0; i < le16(elf, 44); ++i) {
        const size_t header = table + i * le16(elf, 42);
        // Only PT_LOAD entries (type 1) with file bytes count; within an entry, p_offset is at +4,
        // p_vaddr at +8 and p_filesz at +16.
        if (le32(elf, header) == 1 && le32(elf, header + 16) > 0) {
            segments.push_back({le32(elf, header + 8), le32(elf, header + 4), le32(elf, header + 16)});
        }
    }
    return segments;
}

const std::filesystem::path kGuest = ORVANTA_GUEST_DIR;

// EXE header fields: pc at 0x10, gp at 0x14, text address at 0x18, text size at 0x1C, and stack
// base and offset at 0x30/0x34. Text follows a 0x800-byte header. A segment at 0x80010100 must
// appear at file offset 0x900.
TEST(Mkexe, HeaderMatchesTheElf) {
    const Bytes elf = readBytes(kGuest / "checksum.elf");
    const Bytes exe = readBytes(kGuest / "checksum.exe");
    ASSERT_GE(elf.size(), 52u);
    ASSERT_GE(exe.size(), 0x800u);

    EXPECT_EQ(std::string(exe.begin(), exe.begin() + 8), "PS-X EXE");
    EXPECT_EQ(le32(exe, 0x10), le32(elf, 24)) << "initial pc is the ELF entry point";
    const uint32_t textAddress = le32(exe, 0x18);
    const uint32_t textSize = le32(exe, 0x1C);
    EXPECT_EQ(textAddress, 0x80010000u);
    EXPECT_EQ(textSize % 2048, 0u);
    EXPECT_EQ(exe.size(), 0x800u + textSize);
    EXPECT_EQ(le32(exe, 0x30), 0x801FFFF0u) << "default stack base";
    EXPECT_EQ(le32(exe, 0x34), 0u);
    EXPECT_NE(le32(exe, 0x14), 0u) << "gp comes from the _gp symbol";

    const auto segments = loadSegments(elf);
    ASSERT_FALSE(segments.empty());
    for (const auto& segment : segments) {
        ASSERT_GE(segment.address, textAddress);
        ASSERT_LE(segment.address + segment.fileSize, textAddress + textSize) << "text covers every loadable byte";
        const size_t at = 0x800 + (segment.address - textAddress);
        EXPECT_TRUE(std::equal(elf.begin() + segment.offset, elf.begin() + segment.offset + segment.fileSize,
                               exe.begin() + at));
    }
}

TEST(Mkexe, RefusesWhatIsNotAnElfWithAnExitStatus) {
    const testsupport::ScratchDirectory dir{"mkexe_refuses"};
    std::ofstream(dir / "bogus.elf") << "not an executable";
    const std::string command = std::string(ORVANTA_TOOL_MKEXE) + " " + (dir / "bogus.elf").string() + " " +
                                (dir / "out.exe").string() + " 2>" + (dir / "err.txt").string();
    // The command line redirects stderr to err.txt so the message can be checked.
    EXPECT_NE(std::system(command.c_str()), 0);
    const std::string text = testsupport::readText(dir / "err.txt");
    EXPECT_NE(text.find("not an ELF file"), std::string::npos) << text;
    EXPECT_FALSE(std::filesystem::exists(dir / "out.exe"));
}

}  // namespace
