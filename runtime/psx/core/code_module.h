#pragma once

#include "psx/core/GuestAddressRange.h"

class Core;

// Code landed from the disc becomes an identified code image.
namespace psx::code_module {

// Publishes the code window a landing (physical RAM range) belongs to. The
// code-module issue fills it in.
inline void publishLanding(Core&, GuestAddressRange) {}

}  // namespace psx::code_module
