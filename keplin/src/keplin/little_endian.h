#pragma once

#include <cstdint>

// The console and every binary file the system writes are little-endian; these
// read and write such fields at any alignment without assuming the host's order.
namespace keplin {

inline std::uint16_t load_le16(const std::uint8_t* bytes) {
    return static_cast<std::uint16_t>(bytes[0] | bytes[1] << 8);
}

inline std::uint32_t load_le32(const std::uint8_t* bytes) {
    return static_cast<std::uint32_t>(bytes[0]) | static_cast<std::uint32_t>(bytes[1]) << 8 |
           static_cast<std::uint32_t>(bytes[2]) << 16 | static_cast<std::uint32_t>(bytes[3]) << 24;
}

inline std::uint64_t load_le64(const std::uint8_t* bytes) {
    return static_cast<std::uint64_t>(load_le32(bytes)) | static_cast<std::uint64_t>(load_le32(bytes + 4)) << 32;
}

inline void store_le16(std::uint8_t* bytes, std::uint16_t value) {
    bytes[0] = static_cast<std::uint8_t>(value);
    bytes[1] = static_cast<std::uint8_t>(value >> 8);
}

inline void store_le32(std::uint8_t* bytes, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) {
        bytes[i] = static_cast<std::uint8_t>(value >> (8 * i));
    }
}

inline void store_le64(std::uint8_t* bytes, std::uint64_t value) {
    store_le32(bytes, static_cast<std::uint32_t>(value));
    store_le32(bytes + 4, static_cast<std::uint32_t>(value >> 32));
}

}  // namespace keplin
