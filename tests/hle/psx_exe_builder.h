/*
 * Builds PS-X EXE files in memory: a zeroed 0x800-byte header holding the magic and six 32-bit
 * fields, followed by textSize bytes of a fill byte that is 0x5A unless given.
 */
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

// PS-X EXE files made in memory.
namespace hletest {

struct ExeFields {
    std::uint32_t entry = 0x80010000;
    std::uint32_t gp = 0;
    std::uint32_t textAddress = 0x80010000;
    std::uint32_t textSize = 0x800;
    std::uint32_t stackBase = 0;
    std::uint32_t stackOffset = 0;
};

inline std::vector<std::uint8_t> makeExe(const ExeFields& fields, std::uint8_t fill = 0x5A) {
    std::vector<std::uint8_t> file(0x800 + fields.textSize, fill);
    std::memset(file.data(), 0, 0x800);
    std::memcpy(file.data(), "PS-X EXE", 8);
    // Each field is copied in host byte order with memcpy, so offsets need no alignment.
    const auto put = [&](std::size_t offset, std::uint32_t value) { std::memcpy(file.data() + offset, &value, 4); };
    put(0x10, fields.entry);
    put(0x14, fields.gp);
    put(0x18, fields.textAddress);
    put(0x1C, fields.textSize);
    put(0x30, fields.stackBase);
    put(0x34, fields.stackOffset);
    return file;
}

}  // namespace hletest
