#pragma once

#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

namespace psx::platform {

// Reads what BlobWriter wrote. The success flag is sticky: a decoder reads
// every field without testing each and asks decoded() once at the end.
// Once the flag is false every read returns zero and consumes nothing, and
// no read ever looks past the end of the input.
class BlobReader {
public:
    explicit BlobReader(std::span<const std::uint8_t> input) : data_(input.data()), size_(input.size()) {}

    bool ok() const { return ok_; }
    // Lets a decoder bound a stored count by the bytes that could hold it.
    std::uint64_t remaining() const { return size_ - position_; }

    std::uint8_t u8() {
        if (!ok_ || position_ >= size_) {
            ok_ = false;
            return 0;
        }
        return data_[position_++];
    }
    std::uint16_t u16() {
        const std::uint16_t low = u8();
        return static_cast<std::uint16_t>(low | u8() << 8);
    }
    std::uint32_t u32() {
        const std::uint32_t low = u16();
        return low | static_cast<std::uint32_t>(u16()) << 16;
    }
    std::uint64_t u64() {
        const std::uint64_t low = u32();
        return low | static_cast<std::uint64_t>(u32()) << 32;
    }
    std::int8_t i8() { return static_cast<std::int8_t>(u8()); }
    std::int32_t i32() { return static_cast<std::int32_t>(u32()); }
    std::int64_t i64() { return static_cast<std::int64_t>(u64()); }
    // A flag is the byte 0 or 1. Any other byte is none this writer wrote,
    // and taken as true it would make a loaded image save other bytes.
    bool boolean() {
        const std::uint8_t byte = u8();
        if (ok_ && byte > 1) {
            refuse("the flag byte at offset " + std::to_string(position_ - 1) + " is neither 0 nor 1");
        }
        return byte == 1;
    }

    // Marks the input as none the writer wrote, for a decoder that finds a
    // field it can never have written (a value behind an absent flag); the
    // first cause is kept.
    void refuse(std::string cause) {
        if (ok_) {
            ok_ = false;
            cause_ = std::move(cause);
        }
    }

    void bytes(std::span<std::uint8_t> out) {
        if (!ok_ || remaining() < out.size()) {
            ok_ = false;
            return;
        }
        take(out.data(), out.size());
    }

    std::vector<std::uint8_t> blob() {
        const std::uint32_t n = u32();
        if (!ok_ || remaining() < n) {
            ok_ = false;
            return {};
        }
        std::vector<std::uint8_t> copy(data_ + position_, data_ + position_ + n);
        position_ += n;
        return copy;
    }

    // The stored byte count must equal what `out` holds exactly: a shorter or
    // longer array is a decoding failure, never a partial read.
    template <class T, std::size_t Extent>
    void array(std::span<T, Extent> out) {
        static_assert(std::is_trivially_copyable_v<T>);
        const std::uint32_t n = u32();
        const std::uint64_t expected = out.size_bytes();
        if (!ok_ || remaining() < expected || n != expected) {
            ok_ = false;
            return;
        }
        take(out.data(), expected);
    }

    template <class T>
    T value() {
        T object{};
        array(std::span<T>(&object, 1));
        return object;
    }

    // A mismatching byte leaves the flag set (the input was readable, only of
    // another layout); a byte that could not be read clears it.
    bool expectLayout(std::string_view section, std::uint8_t expected, std::string& error) {
        const unsigned found = u8();
        if (ok_ && found == expected) {
            return true;
        }
        error = std::string(section) + " section layout " + std::to_string(found) + ", this build writes " +
                std::to_string(expected);
        return false;
    }

    // Whether a decoder or a flag byte refused the input (rather than it ending early).
    bool refused() const { return !cause_.empty(); }

    // Why the reader failed: the refusal's cause, or input that ends
    // before its fields.
    std::string fault() const {
        return cause_.empty() ? "it ends after " + std::to_string(position_) + " of its fields' bytes" : cause_;
    }

    // Bytes left over after the last read are allowed.
    bool decoded(std::string_view section, std::string& error) const {
        if (ok_) {
            return true;
        }
        if (!cause_.empty()) {
            error = "the " + std::string(section) + " section did not decode: " + cause_;
            return false;
        }
        error = "the " + std::string(section) + " section is " + std::to_string(size_) + " bytes and did not decode (" +
                std::to_string(position_) + " consumed)";
        return false;
    }

private:
    // An empty span or vector may hold a null pointer, which memcpy must not
    // be handed even for no bytes.
    void take(void* out, std::uint64_t n) {
        if (n != 0) {
            std::memcpy(out, data_ + position_, n);
            position_ += n;
        }
    }

    const std::uint8_t* data_;
    std::uint64_t size_;
    std::uint64_t position_ = 0;
    bool ok_ = true;
    std::string cause_;
};

}  // namespace psx::platform
