#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "cpu/ImageIdentity.h"

class Core;

// PS-X EXE files: the title's boot executable and every executable the guest
// starts through the BIOS. An image is validated as a whole before anything is
// written; its text is copied into main RAM and becomes a code image.
namespace psx::cpu {

struct PsxExeImage {
    std::uint32_t entryPc = 0;
    std::uint32_t gp = 0;
    std::uint32_t textAddress = 0;
    std::uint32_t textSize = 0;
    std::uint32_t stackBase = 0;
    std::uint32_t stackOffset = 0;
    std::uint32_t stackTop = 0;  // stack base + offset, 0 without a stack
    std::uint32_t textRamOffset = 0;
    std::uint32_t textRamEnd = 0;
    bool ok = false;
    std::string error;  // empty when ok
};

struct PsxExeLoad {
    ImageIdentity identity;
    bool ok = false;
    PsxExeImage image;
    std::string error;
};

inline constexpr std::uint32_t kPsxExeHeaderBytes = 0x800;
inline constexpr std::uint32_t kTopLevelStackTop = 0x801FFFF0;
// Lies in no code image: a top-level program that returns ends its run with a fault.
inline constexpr std::uint32_t kTopLevelReturnAddress = 0xDEAD0000;

PsxExeImage parsePsxExeImage(std::span<const std::uint8_t> file);
PsxExeLoad loadPsxExeImage(Core& core, std::span<const std::uint8_t> file, std::string_view name);
// The load of a program that becomes the running top-level program.
PsxExeLoad loadTopLevelPsxExe(Core& core, std::span<const std::uint8_t> file, std::string_view name);

}  // namespace psx::cpu
