/*
 * Writes a device's fields into a state stream in the order transfer() visits them. field
 * dispatches on type: an enum goes as its underlying integer, a bool as a 0 or 1 byte, an integer
 * as little-endian bytes through encode, and anything else through its transfer(*this). Arrays of
 * non-bool integers are encoded in chunks. Every write goes through put, which stops writing after
 * the first failure.
 */
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <type_traits>

#include "keplin/little_endian.h"
#include "kit/common/state_stream.h"

namespace kit {

// Writes a device's fields into a state stream as little-endian integers, in
// the order the device's transfer() visits them; StateReader reads them back
// through the same transfer(), so the two directions cannot drift apart.
class StateWriter {
public:
    explicit StateWriter(KitStateStream& stream) : stream_(stream) {}

    template <class T>
    void field(T& value) {
        if constexpr (std::is_enum_v<T>) {
            auto bits = static_cast<std::underlying_type_t<T>>(value);
            field(bits);
        } else if constexpr (std::is_same_v<T, bool>) {
            // Writing exactly 0 or 1 matches the reader's check, which fails on any other flag
            // value.
            std::uint8_t flag = value ? 1 : 0;
            field(flag);
        } else if constexpr (std::is_integral_v<T>) {
            std::uint8_t bytes[sizeof(T)];
            encode(value, bytes);
            put(bytes, sizeof(T));
        } else {
            value.transfer(*this);
        }
    }

    template <class T, std::size_t N>
    void field(std::array<T, N>& values) {
        if constexpr (std::is_integral_v<T> && !std::is_same_v<T, bool>) {
            integers(std::span<const T>(values));
        } else {
            for (T& value : values) {
                field(value);
            }
        }
    }

    // The bytes are written as they stand, with no byte-order conversion, as for a frame's magic.
    void raw(std::span<const std::uint8_t> bytes) { put(bytes.data(), bytes.size()); }

    bool ok() const { return ok_; }

private:
    template <class T>
    static void encode(T value, std::uint8_t* out) {
        using U = std::make_unsigned_t<T>;
        // Converting to unsigned first keeps two's-complement bits; for example, int16_t -2
        // becomes 0xFFFE and is written as FE FF.
        const U bits = static_cast<U>(value);
        if constexpr (sizeof(T) == 1) {
            out[0] = bits;
        } else if constexpr (sizeof(T) == 2) {
            keplin::store_le16(out, bits);
        } else if constexpr (sizeof(T) == 4) {
            keplin::store_le32(out, bits);
        } else {
            static_assert(sizeof(T) == 8);
            keplin::store_le64(out, bits);
        }
    }

    // Large arrays (sound RAM) go out in chunks rather than a call per element.
    template <class T>
    void integers(std::span<const T> values) {
        // The chunk size matches the reader's, and the bytes are the same as element-by-element
        // writes, because the encoded elements sit back to back.
        constexpr std::size_t kChunk = 4096 / sizeof(T);
        std::uint8_t bytes[kChunk * sizeof(T)];
        while (!values.empty()) {
            const std::size_t n = values.size() < kChunk ? values.size() : kChunk;
            for (std::size_t i = 0; i < n; ++i) {
                encode(values[i], bytes + i * sizeof(T));
            }
            // After a failure put ignores the chunk, so later chunks are encoded but written
            // nowhere.
            put(bytes, n * sizeof(T));
            values = values.subspan(n);
        }
    }

    void put(const std::uint8_t* bytes, std::size_t size) {
        // The first failure is latched, so nothing is appended after a gap and ok() reports the
        // failure.
        if (ok_) {
            ok_ = KitState_Write(&stream_, bytes, size) != 0;
        }
    }

    KitStateStream& stream_;
    bool ok_ = true;
};

}  // namespace kit
