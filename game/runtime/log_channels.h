/*
 * Declares the title's log channels as inline constants that are set up at compile time. Every
 * translation unit shares one object per channel, and none of them waits on dynamic initialisation
 * order.
 */
#pragma once

#include "keplin/log.h"

// The title port's log channels, each spelled once.
namespace vlm::channel {

inline constinit const keplin::Channel kBoot{"vlm-boot"};
inline constinit const keplin::Channel kExecution{"vlm-execution"};
inline constinit const keplin::Channel kFile{"vlm-file"};
inline constinit const keplin::Channel kFmv{"vlm-fmv"};
inline constinit const keplin::Channel kFrame{"vlm-frame"};
inline constinit const keplin::Channel kLevelStart{"vlm-level-start"};
inline constinit const keplin::Channel kMesh{"vlm-mesh"};
inline constinit const keplin::Channel kOverlay{"vlm-overlay"};
inline constinit const keplin::Channel kPad{"vlm-pad"};
inline constinit const keplin::Channel kRuntime{"vlm-runtime"};
// These last three names are spelled without the vlm- prefix that the channels above share.
inline constinit const keplin::Channel kCut{"cut"};
inline constinit const keplin::Channel kWarp{"warp"};
inline constinit const keplin::Channel kReplay{"replay"};

}  // namespace vlm::channel
