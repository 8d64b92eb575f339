#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "psx/platform/BlobReader.h"
#include "psx/platform/BlobWriter.h"

// The two directions of a section's one transfer(): the same list of fields
// is visited to save and to load, so the two cannot drift apart. Each call
// names the field's width in the file, which may differ from the model's
// type; a load stores what it read without judging it, and the section
// checks the state once the whole payload has decoded.
namespace psx::state {

class SectionSave {
public:
    explicit SectionSave(psx::platform::BlobWriter& writer) : writer_(writer) {}

    template <class T>
    void u8(const T& value) {
        writer_.u8(static_cast<std::uint8_t>(value));
    }
    template <class T>
    void u32(const T& value) {
        writer_.u32(static_cast<std::uint32_t>(value));
    }
    template <class T>
    void i32(const T& value) {
        writer_.i32(static_cast<std::int32_t>(value));
    }
    template <class T>
    void u64(const T& value) {
        writer_.u64(static_cast<std::uint64_t>(value));
    }
    void flag(const bool& value) { writer_.boolean(value); }
    // A length word, then the elements' bytes.
    template <class T, std::size_t N>
    void array(const std::array<T, N>& values) {
        writer_.array(std::span<const T, N>(values));
    }

private:
    psx::platform::BlobWriter& writer_;
};

class SectionLoad {
public:
    explicit SectionLoad(psx::platform::BlobReader& reader) : reader_(reader) {}

    template <class T>
    void u8(T& value) {
        value = static_cast<T>(reader_.u8());
    }
    template <class T>
    void u32(T& value) {
        value = static_cast<T>(reader_.u32());
    }
    template <class T>
    void i32(T& value) {
        value = static_cast<T>(reader_.i32());
    }
    template <class T>
    void u64(T& value) {
        value = static_cast<T>(reader_.u64());
    }
    // Any byte but 0 or 1 fails the reader.
    void flag(bool& value) { value = reader_.boolean(); }
    // The stored length must be the array's exactly.
    template <class T, std::size_t N>
    void array(std::array<T, N>& values) {
        reader_.array(std::span<T, N>(values));
    }

private:
    psx::platform::BlobReader& reader_;
};

}  // namespace psx::state
