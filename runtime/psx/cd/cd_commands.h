#pragma once

#include <cstdint>

// The controller command bytes the native CD library acts on.
namespace psx::cd {

inline constexpr std::uint8_t kCdSetloc = 0x02;
inline constexpr std::uint8_t kCdPlay = 0x03;
inline constexpr std::uint8_t kCdReadN = 0x06;
inline constexpr std::uint8_t kCdStop = 0x08;
inline constexpr std::uint8_t kCdPause = 0x09;
inline constexpr std::uint8_t kCdSetfilter = 0x0D;
inline constexpr std::uint8_t kCdSetmode = 0x0E;
inline constexpr std::uint8_t kCdGetlocL = 0x10;
inline constexpr std::uint8_t kCdGetlocP = 0x11;
inline constexpr std::uint8_t kCdGetTN = 0x13;
inline constexpr std::uint8_t kCdGetTD = 0x14;
inline constexpr std::uint8_t kCdSeekL = 0x15;
inline constexpr std::uint8_t kCdSeekP = 0x16;
inline constexpr std::uint8_t kCdReadS = 0x1B;

}  // namespace psx::cd
