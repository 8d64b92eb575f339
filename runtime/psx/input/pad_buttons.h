#pragma once

#include <cstdint>

// The console's digital pad buttons: one bit each of a 16-bit mask that the
// pad sends active low (a clear bit is a pressed button, 0xFFFF nothing).
namespace psx::input::button {

inline constexpr std::uint16_t select = 1u << 0;
inline constexpr std::uint16_t l3 = 1u << 1;
inline constexpr std::uint16_t r3 = 1u << 2;
inline constexpr std::uint16_t start = 1u << 3;
inline constexpr std::uint16_t up = 1u << 4;
inline constexpr std::uint16_t right = 1u << 5;
inline constexpr std::uint16_t down = 1u << 6;
inline constexpr std::uint16_t left = 1u << 7;
inline constexpr std::uint16_t l2 = 1u << 8;
inline constexpr std::uint16_t r2 = 1u << 9;
inline constexpr std::uint16_t l1 = 1u << 10;
inline constexpr std::uint16_t r1 = 1u << 11;
inline constexpr std::uint16_t triangle = 1u << 12;
inline constexpr std::uint16_t circle = 1u << 13;
inline constexpr std::uint16_t cross = 1u << 14;
inline constexpr std::uint16_t square = 1u << 15;

inline constexpr std::uint16_t directions = up | right | down | left;
// The active-low mask of a pad with nothing pressed.
inline constexpr std::uint16_t kReleased = 0xFFFF;

}  // namespace psx::input::button
