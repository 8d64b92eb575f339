#pragma once

#include "keplin/log.h"

// The host audio output's log channel, spelled once for the stream and its rate control.
namespace psx::audio::channel {

inline constinit const keplin::Channel kAudio{"audio"};

}  // namespace psx::audio::channel
