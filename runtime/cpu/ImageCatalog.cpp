#include "cpu/ImageCatalog.h"

#include <algorithm>
#include <cstdint>

#include "cpu/MipsrecExecutor.h"
#include "psx/core/Core.h"

namespace psx::cpu {
namespace {

constexpr std::uint64_t kPhysicalWindow = 0x20000000;

std::uint32_t roundUpToWord(std::uint64_t value) { return static_cast<std::uint32_t>((value + 3) & ~std::uint64_t{3}); }

}  // namespace

void notifyExecutableWrite(Core& core, GuestAddressRange range, ExecutableWriteSource source) {
    if (range.begin >= range.end)
        return;
    const std::uint64_t length = range.end - range.begin;
    if (length > 0x1FFFFFFF) {
        core.mipsrecExecutor().invalidateAll(source);
        return;
    }
    const std::uint32_t physical = range.begin & 0x1FFFFFFF;
    const std::uint64_t room = kPhysicalWindow - physical;
    core.mipsrecExecutor().invalidate({physical & ~3u, roundUpToWord(physical + std::min(length, room))}, source);
    if (length > room)
        core.mipsrecExecutor().invalidate({0, roundUpToWord(length - room)}, source);
}

}  // namespace psx::cpu
