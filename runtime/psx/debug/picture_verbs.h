#pragma once

#include "psx/debug/DebugCommands.h"

// The command table's verbs that write pictures and memory to files. The
// writers log what they wrote; the replies name where it went.
namespace psx::debug {

void shot(const DebugCommands::Call& call);
void deviceShot(const DebugCommands::Call& call);
void presentShot(const DebugCommands::Call& call);
// preseq <N> [dir]: the next N presents, at most kMaxPresentSequence.
void presentSequence(const DebugCommands::Call& call);
// vram <path> [x y w h]: the region, clipped to VRAM.
void vramRegion(const DebugCommands::Call& call);
void vramRaw(const DebugCommands::Call& call);
// vkpix <x> <y> [n]: up to 64 halfwords.
void vramPixels(const DebugCommands::Call& call);
void dumpRam(const DebugCommands::Call& call);

// A request may not arm more presents than ten seconds' worth at 60 Hz.
inline constexpr std::uint32_t kMaxPresentSequence = 600;

}  // namespace psx::debug
