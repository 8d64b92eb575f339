#pragma once

#include "keplin/log.h"

// The disc and CD library channels, each spelled once for every file that logs on it.
namespace psx::cd::channel {

inline constinit const keplin::Channel kCd{"cd"};
inline constinit const keplin::Channel kCdc{"cdc"};

}  // namespace psx::cd::channel
