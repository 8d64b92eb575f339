// The console's printf as guest code calls it: the first 32 bytes are the
// argument words (a1-a3, then the stack), the rest is the format.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>

#include "fuzz/fuzz_machine.h"
#include "psx/hle/bios_printf.h"

namespace {

constexpr std::uint32_t kFormat = 0x80020000;
constexpr std::uint32_t kStack = 0x80030000;
constexpr std::size_t kArgumentWords = 8;
constexpr std::size_t kMaxFormat = 4096;
constexpr unsigned kSp = 29;
constexpr unsigned kA0 = 4;
constexpr unsigned kA1 = 5;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Core& core = fuzzing::machine().core;
    std::uint32_t words[kArgumentWords] = {};
    const std::size_t argumentBytes = std::min(size, sizeof words);
    std::memcpy(words, data, argumentBytes);
    const std::span<const std::uint8_t> format(data + argumentBytes, std::min(size - argumentBytes, kMaxFormat));
    fuzzing::putGuestBytes(core, kFormat, format);
    for (std::size_t i = 0; i < 3; ++i) {
        core.gpr(kA1 + i) = words[i];
    }
    for (std::size_t i = 3; i < kArgumentWords; ++i) {
        core.mem_w32(kStack + 16 + 4 * static_cast<std::uint32_t>(i - 3), words[i], fuzzing::kMapped);
    }
    core.gpr(kSp) = kStack;
    core.gpr(kA0) = kFormat;
    (void)psx::hle::formatGuestPrintf(core);
    return 0;
}
