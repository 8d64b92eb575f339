/*
 * Routes a redraw's word store into the Core's memory write, tagged as a mapped store.
 */
#include "psx/present/GuestRedraw.h"

#include "psx/core/Core.h"

namespace psx::present {

void GuestRedraw::writeWord(std::uint32_t address, std::uint32_t value) {
    core_.mem_w32(address, value, psx::cpu::ExecutableWriteSource::mapped_store);
}

}  // namespace psx::present
