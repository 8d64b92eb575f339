// A PS-X EXE file as the boot executable or a LoadExec target would be.
#include <cstddef>
#include <cstdint>
#include <span>

#include "psx/cpu/psx_exe.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const psx::cpu::PsxExeImage image = psx::cpu::parsePsxExeImage(std::span(data, size));
    (void)image;
    return 0;
}
