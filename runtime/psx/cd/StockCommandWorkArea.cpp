/*
 * Writes a command's effect into the library's guest-memory variables. Each kept variable is
 * written only when its address is nonzero: the command byte first, then the four Setloc position
 * bytes or the one Setmode byte, read from the guest's parameters.
 */
#include "psx/cd/StockCommandWorkArea.h"

#include "psx/cd/cd_commands.h"
#include "psx/core/Core.h"

namespace psx::cd {
namespace {

constexpr auto kMappedStore = psx::cpu::ExecutableWriteSource::mapped_store;

}  // namespace

void StockCommandWorkArea::publish(Core& core, std::uint8_t commandByte, std::uint32_t parameters) const {
    if (command != 0) {
        core.mem_w8(command, commandByte, kMappedStore);
    }
    // Without a parameter pointer, only the command byte is stored.
    if (parameters == 0) {
        return;
    }
    if (commandByte == kCdSetloc && position != 0) {
        for (unsigned i = 0; i < 4; ++i) {
            core.mem_w8(position + i, static_cast<unsigned char>(core.mem_r8(parameters + i)), kMappedStore);
        }
    } else if (commandByte == kCdSetmode && mode != 0) {
        core.mem_w8(mode, static_cast<unsigned char>(core.mem_r8(parameters)), kMappedStore);
    }
}

}  // namespace psx::cd
