/*
 * Saves the GTE's raw state on construction and restores it on destruction.
 */
#include "psx/present/redraw/GteGuard.h"

#include "psx/cpu/Gte.h"

namespace psx::present {

GteGuard::GteGuard(psx::cpu::Gte& gte) : gte_(gte), saved_(gte.saveRaw()) {}

GteGuard::~GteGuard() { gte_.restoreRaw(saved_); }

}  // namespace psx::present
