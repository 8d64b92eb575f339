#pragma once

// The guest registers that native code (the BIOS, platform services, the
// executor's guest calls) reads and writes, by their calling-convention role.
namespace psx::hle::gpr {

inline constexpr unsigned kV0 = 2;
inline constexpr unsigned kV1 = 3;
inline constexpr unsigned kA0 = 4;
inline constexpr unsigned kA1 = 5;
inline constexpr unsigned kA2 = 6;
inline constexpr unsigned kA3 = 7;
inline constexpr unsigned kT0 = 8;
inline constexpr unsigned kT1 = 9;
inline constexpr unsigned kS0 = 16;
inline constexpr unsigned kS6 = 22;
inline constexpr unsigned kGp = 28;
inline constexpr unsigned kSp = 29;
inline constexpr unsigned kFp = 30;
inline constexpr unsigned kRa = 31;

}  // namespace psx::hle::gpr
