#pragma once

#include "psx/debug/DebugCommands.h"

// The command table's verbs over the sound: the mixed output's WAV capture,
// the SPU's kit state, and an XA channel of the disc decoded to a WAV.
namespace psx::debug {

void spuWav(const DebugCommands::Call& call);
void spuState(const DebugCommands::Call& call);
// xadump <channel> <lba> <path> [seconds]: at most kMaxXaDumpSeconds.
void xaDump(const DebugCommands::Call& call);

// Every pulled frame is held before the file is written: ten minutes is
// about 100 MiB, and the frame count stays far inside 32 bits.
inline constexpr std::uint32_t kMaxXaDumpSeconds = 600;

}  // namespace psx::debug
