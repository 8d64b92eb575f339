#pragma once

#include <cstdint>
#include <span>
#include <type_traits>
#include <vector>

namespace psx::platform {

// Appends the fields of a saved image as fixed-width little-endian values,
// raw bytes and length-prefixed blobs. Framing, magics and checksums belong
// to the containers that carry the bytes; a section starts with its layout
// byte, which BlobReader::expectLayout checks.
class BlobWriter {
public:
    void u8(std::uint8_t v) { bytes_.push_back(v); }
    void u16(std::uint16_t v) {
        u8(static_cast<std::uint8_t>(v));
        u8(static_cast<std::uint8_t>(v >> 8));
    }
    void u32(std::uint32_t v) {
        u16(static_cast<std::uint16_t>(v));
        u16(static_cast<std::uint16_t>(v >> 16));
    }
    void u64(std::uint64_t v) {
        u32(static_cast<std::uint32_t>(v));
        u32(static_cast<std::uint32_t>(v >> 32));
    }
    void i8(std::int8_t v) { u8(static_cast<std::uint8_t>(v)); }
    void i32(std::int32_t v) { u32(static_cast<std::uint32_t>(v)); }
    void i64(std::int64_t v) { u64(static_cast<std::uint64_t>(v)); }
    void boolean(bool v) { u8(v ? 1 : 0); }

    void bytes(std::span<const std::uint8_t> data) { bytes_.insert(bytes_.end(), data.begin(), data.end()); }

    // The caller keeps a blob below 4 GiB; nothing the system saves comes near.
    void blob(std::span<const std::uint8_t> data) {
        u32(static_cast<std::uint32_t>(data.size()));
        bytes(data);
    }

    // Elements in their in-memory representation, padding included, so the
    // record's layout is part of the section format that writes it.
    template <class T, std::size_t Extent>
    void array(std::span<T, Extent> elements) {
        static_assert(std::is_trivially_copyable_v<T>);
        blob({reinterpret_cast<const std::uint8_t*>(elements.data()), elements.size_bytes()});
    }

    template <class T>
    void value(const T& object) {
        array(std::span<const T>(&object, 1));
    }

    std::vector<std::uint8_t> take() { return std::move(bytes_); }

private:
    std::vector<std::uint8_t> bytes_;
};

}  // namespace psx::platform
