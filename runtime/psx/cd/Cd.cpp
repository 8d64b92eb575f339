/*
 * Copies a command's 8-byte result record into guest memory, and empties the CdGetSector buffer so
 * it refills from the next position.
 */
#include "psx/cd/Cd.h"

#include "psx/core/Core.h"

namespace psx::cd {

void Cd::StockResponse::publish(Core& core, std::uint32_t address) const {
    if (address == 0) {
        return;
    }
    core.mem_write(address, bytes, psx::cpu::ExecutableWriteSource::mapped_store);
}

void Cd::dropSectorBuffer() {
    sectorCursor = 0;
    sectorEnd = 0;
    bufferedLba = -1;
}

}  // namespace psx::cd
