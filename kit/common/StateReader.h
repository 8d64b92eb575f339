/*
 * Reads back the fields StateWriter wrote. field dispatches on type: an enum goes through its
 * underlying integer, a bool through one flag byte, an integer through little-endian decode, and
 * anything else through its transfer(*this). Arrays of non-bool integers go through the chunked
 * integers path. Every read passes through get, which clears ok_ on the first failure; after that,
 * no further bytes are read.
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

// Reads what StateWriter wrote, through the same transfer() member. A short
// stream or a flag byte other than 0 or 1 marks the reader failed; the
// fields it fills are then not to be used.
class StateReader {
public:
    explicit StateReader(KitStateStream& stream) : stream_(stream) {}

    template <class T>
    void field(T& value) {
        if constexpr (std::is_enum_v<T>) {
            std::underlying_type_t<T> bits{};
            field(bits);
            value = static_cast<T>(bits);
        } else if constexpr (std::is_same_v<T, bool>) {
            std::uint8_t flag = 0;
            field(flag);
            // A flag above 1 fails the reader, though value is still set from it.
            ok_ = ok_ && flag <= 1;
            value = flag != 0;
        } else if constexpr (std::is_integral_v<T>) {
            std::uint8_t bytes[sizeof(T)];
            // On a failed read the field is set to zero.
            value = get(bytes, sizeof(T)) ? decode<T>(bytes) : T{};
        } else {
            value.transfer(*this);
        }
    }

    template <class T, std::size_t N>
    void field(std::array<T, N>& values) {
        // Bool arrays go element by element so that each flag is checked.
        if constexpr (std::is_integral_v<T> && !std::is_same_v<T, bool>) {
            integers(std::span<T>(values));
        } else {
            for (T& value : values) {
                field(value);
            }
        }
    }

    // The bytes are copied as they stand, with no byte-order conversion, as for a frame's magic.
    void raw(std::span<std::uint8_t> bytes) { get(bytes.data(), bytes.size()); }

    // Every byte read and none left over.
    bool finished() const { return ok_ && stream_.position == stream_.length; }
    bool ok() const { return ok_; }

private:
    template <class T>
    static T decode(const std::uint8_t* bytes) {
        if constexpr (sizeof(T) == 1) {
            return static_cast<T>(bytes[0]);
        } else if constexpr (sizeof(T) == 2) {
            return static_cast<T>(keplin::load_le16(bytes));
        } else if constexpr (sizeof(T) == 4) {
            return static_cast<T>(keplin::load_le32(bytes));
        } else {
            // Integer sizes other than 1, 2, 4 and 8 are rejected at compile time.
            static_assert(sizeof(T) == 8);
            return static_cast<T>(keplin::load_le64(bytes));
        }
    }

    template <class T>
    void integers(std::span<T> values) {
        // Each chunk is 4096 bytes. For example, 5000 uint16_t values take reads of 2048, 2048 and
        // 904 elements.
        constexpr std::size_t kChunk = 4096 / sizeof(T);
        std::uint8_t bytes[kChunk * sizeof(T)];
        // Reading stops at the first failure; elements not yet reached keep their old values.
        while (!values.empty() && ok_) {
            const std::size_t n = values.size() < kChunk ? values.size() : kChunk;
            if (get(bytes, n * sizeof(T))) {
                for (std::size_t i = 0; i < n; ++i) {
                    values[i] = decode<T>(bytes + i * sizeof(T));
                }
            }
            values = values.subspan(n);
        }
    }

    bool get(std::uint8_t* bytes, std::size_t size) {
        // The && stops any read once the reader has failed; a failed KitState_Read copies nothing.
        ok_ = ok_ && KitState_Read(&stream_, bytes, size) != 0;
        return ok_;
    }

    KitStateStream& stream_;
    bool ok_ = true;
};

}  // namespace kit
