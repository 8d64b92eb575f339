/*
 * Copies the 32 general guest registers aside on construction and back on destruction, undoing any
 * call's register changes.
 */
#include "game/execution/GuestRegisters.h"

#include <algorithm>

#include "psx/core/Core.h"

namespace vlm {

GuestRegisters::GuestRegisters(Core& core) : core(core) {
    std::copy_n(core.registers.begin(), kGeneralRegisters, saved.begin());
}

GuestRegisters::~GuestRegisters() { std::copy(saved.begin(), saved.end(), core.registers.begin()); }

}  // namespace vlm
