// mkexe: turns a MIPS ELF executable into a PS-X EXE file.
//
//   mkexe [--stack-base HEX] [--stack-offset HEX] input.elf output.exe
//
// The text is every loadable byte from the lowest segment address to the end
// of the highest file-backed byte, padded to a multiple of 2,048 bytes; the
// zero-filled tail of the segments becomes the header's BSS range.
#include "ElfImage.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <fmt/core.h>

#include "keplin/little_endian.h"

namespace {

// The header takes the first 0x800 bytes of the output, so the byte at address textStart lands at
// file offset 0x800.
constexpr uint32_t kHeaderSize = 0x800;
constexpr uint32_t kSectorSize = 2048;
constexpr uint32_t kDefaultStackBase = 0x801FFFF0;

struct Options {
    std::string input;
    std::string output;
    uint32_t stackBase = kDefaultStackBase;
    uint32_t stackOffset = 0;
};

// Writes value little-endian into bytes[offset..offset+3]; the four bytes must already exist in
// the vector.
void put32(std::vector<uint8_t>& bytes, size_t offset, uint32_t value) { keplin::store_le32(&bytes[offset], value); }

[[noreturn]] void die(const std::string& message) {
    fmt::print(stderr, "mkexe: {}\n", message);
    std::exit(1);
}

// strtoul with base 16 also accepts a leading 0x. Empty text, any trailing character such as the g
// in 12g, or a value above 32 bits ends the program with the flag named in the message.
uint32_t parseHex(const std::string& flag, const std::string& text) {
    char* end = nullptr;
    const unsigned long value = std::strtoul(text.c_str(), &end, 16);
    if (text.empty() || *end != '\0' || value > 0xFFFFFFFFul) {
        die(fmt::format("{} takes a 32-bit hexadecimal value, not '{}'", flag, text));
    }
    return uint32_t(value);
}

// Flags may appear anywhere among the file names. A flag given as the last word has no value and
// falls through to the unknown-option error. Exactly two non-flag words must remain.
Options parseOptions(int argc, char** argv) {
    Options options;
    std::vector<std::string> files;
    for (int i = 1; i < argc; ++i) {
        const std::string word = argv[i];
        if ((word == "--stack-base" || word == "--stack-offset") && i + 1 < argc) {
            (word == "--stack-base" ? options.stackBase : options.stackOffset) = parseHex(word, argv[++i]);
        } else if (!word.empty() && word[0] == '-') {
            die(fmt::format("unknown option '{}'", word));
        } else {
            files.push_back(word);
        }
    }
    if (files.size() != 2) {
        die("usage: mkexe [--stack-base HEX] [--stack-offset HEX] input.elf output.exe");
    }
    options.input = files[0];
    options.output = files[1];
    return options;
}

// Example: one segment at 0x80010000 with 0x1234 file bytes and memorySize 0x2000 gives textStart
// 0x80010000, fileEnd 0x80011234, memoryEnd 0x80012000, a text of 0x1800 bytes and a BSS of 0xDCC
// bytes at 0x80011234.
std::vector<uint8_t> buildExe(const ElfImage& elf, const Options& options) {
    uint32_t textStart = UINT32_MAX, fileEnd = 0, memoryEnd = 0;
    for (const auto& segment : elf.segments()) {
        textStart = std::min(textStart, segment.address);
        fileEnd = std::max(fileEnd, uint32_t(segment.address + segment.bytes.size()));
        memoryEnd = std::max(memoryEnd, segment.address + segment.memorySize);
    }
    // Keeps fileEnd - textStart from wrapping below zero.
    fileEnd = std::max(fileEnd, textStart);
    // Rounds up to whole sectors, with at least one sector. 0x1234 becomes (0x1234 + 0x7FF) /
    // 0x800 * 0x800 = 0x1800.
    const uint32_t textSize =
        std::max<uint32_t>(kSectorSize, (fileEnd - textStart + kSectorSize - 1) / kSectorSize * kSectorSize);
    if (textSize > 0x200000) {
        die(fmt::format("{}: text of {} bytes does not fit main RAM", options.input, textSize));
    }

    std::vector<uint8_t> exe(kHeaderSize + textSize, 0);
    // Copies the eight characters without a terminator.
    std::copy_n("PS-X EXE", 8, exe.begin());
    put32(exe, 0x10, elf.entry());
    put32(exe, 0x14, elf.symbol("_gp").value_or(0));
    put32(exe, 0x18, textStart);
    put32(exe, 0x1C, textSize);
    // The BSS fields are written only when the segments reserve memory past the last file-backed
    // byte; otherwise they stay zero.
    if (memoryEnd > fileEnd) {
        put32(exe, 0x28, fileEnd);
        put32(exe, 0x2C, memoryEnd - fileEnd);
    }
    put32(exe, 0x30, options.stackBase);
    put32(exe, 0x34, options.stackOffset);
    // Each segment goes at its offset from textStart. Gaps between segments and the padding after
    // fileEnd stay zero.
    for (const auto& segment : elf.segments()) {
        std::copy(segment.bytes.begin(), segment.bytes.end(),
                  exe.begin() + kHeaderSize + (segment.address - textStart));
    }
    return exe;
}

// Writes path.tmp and then renames it over path, so path is replaced in one step. The inner block
// closes the stream before the rename. Either failure ends the program.
void writeReplacing(const std::string& path, const std::vector<uint8_t>& bytes) {
    const std::string temporary = path + ".tmp";
    {
        std::ofstream file(temporary, std::ios::binary | std::ios::trunc);
        file.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        if (!file.flush()) {
            die(fmt::format("{}: cannot write", temporary));
        }
    }
    std::error_code error;
    std::filesystem::rename(temporary, path, error);
    if (error) {
        die(fmt::format("{}: cannot replace: {}", path, error.message()));
    }
}

}  // namespace

int main(int argc, char** argv) {
    const Options options = parseOptions(argc, argv);
    std::string error;
    const auto elf = ElfImage::read(options.input, error);
    if (!elf) {
        die(error);
    }
    writeReplacing(options.output, buildExe(*elf, options));
    return 0;
}
