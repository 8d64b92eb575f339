/*
 * Byte values of the CD controller's commands, from 0x00 to 0x1E, used by the native library
 * services when a title issues commands; kCdLastCommand names the highest one.
 */
#pragma once

#include <cstdint>

// The controller's command bytes.
namespace psx::cd {

inline constexpr std::uint8_t kCdSync = 0x00;
inline constexpr std::uint8_t kCdGetstat = 0x01;
// Its first three parameter bytes are the BCD minute, second and frame read by setStockPosition.
inline constexpr std::uint8_t kCdSetloc = 0x02;
inline constexpr std::uint8_t kCdPlay = 0x03;
inline constexpr std::uint8_t kCdForward = 0x04;
inline constexpr std::uint8_t kCdBackward = 0x05;
// ReadN and ReadS start a stream in applyCommand and reset its pacing baseline.
inline constexpr std::uint8_t kCdReadN = 0x06;
inline constexpr std::uint8_t kCdMotorOn = 0x07;
inline constexpr std::uint8_t kCdStop = 0x08;
// Stop and Pause end both finite and stream reads.
inline constexpr std::uint8_t kCdPause = 0x09;
inline constexpr std::uint8_t kCdInit = 0x0A;
inline constexpr std::uint8_t kCdMute = 0x0B;
inline constexpr std::uint8_t kCdDemute = 0x0C;
// Takes two parameter bytes, which are passed on to the controller's filter.
inline constexpr std::uint8_t kCdSetfilter = 0x0D;
// Takes one parameter byte, which is stored in the work area and set as the controller's mode.
inline constexpr std::uint8_t kCdSetmode = 0x0E;
inline constexpr std::uint8_t kCdGetparam = 0x0F;
inline constexpr std::uint8_t kCdGetlocL = 0x10;
inline constexpr std::uint8_t kCdGetlocP = 0x11;
inline constexpr std::uint8_t kCdSetSession = 0x12;
inline constexpr std::uint8_t kCdGetTN = 0x13;
inline constexpr std::uint8_t kCdGetTD = 0x14;
inline constexpr std::uint8_t kCdSeekL = 0x15;
inline constexpr std::uint8_t kCdSeekP = 0x16;
inline constexpr std::uint8_t kCdSetClock = 0x17;
inline constexpr std::uint8_t kCdGetClock = 0x18;
inline constexpr std::uint8_t kCdTest = 0x19;
inline constexpr std::uint8_t kCdGetID = 0x1A;
inline constexpr std::uint8_t kCdReadS = 0x1B;
inline constexpr std::uint8_t kCdReset = 0x1C;
inline constexpr std::uint8_t kCdGetQ = 0x1D;
inline constexpr std::uint8_t kCdReadTOC = 0x1E;

// The last command byte the controller knows.
inline constexpr std::uint8_t kCdLastCommand = kCdReadTOC;

}  // namespace psx::cd
