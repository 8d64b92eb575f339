#pragma once

#include "psx/game/HostIdentity.h"
#include "psx/gpu/ordering/GuestPacketPoolWindows.h"
#include "psx/host/TitleIdentity.h"

// The constant facts of the title: what its boot executable must be, where
// it keeps its memory card and its GPU packet pool.
namespace vlm {

// The executable's SHA-256 is left unpinned: selection then checks every
// other field and says once that the digest is not pinned.
inline constexpr psx::host::TitleIdentity kTitleIdentity{
    .displayName = "Velmora",
    .serial = "SLUS_905.17",
    .slug = "velmora",
    .executableSize = 598016,
    .sha256 = "",
    .entry = 0x80082D60,
    .globalPointer = 0,
    .textAddress = 0x80010000,
    .textSize = 0x91800,
    .stackAddress = 0x801FFFF0,
    .stackOffset = 0,
    .discEnvVar = "ORVANTA_VLM_DISC",
    .bootFile = "SLUS_905.17",
};

inline constexpr psx::game::HostIdentity kHostIdentity{
    .cardPath = "scratch/saves/velmora.mcr",
    .userDataName = nullptr,
};

inline constexpr psx::gpu::GuestPacketPoolWindows kPacketPool{
    .kind = psx::gpu::PacketPoolKind::backToBack,
    .base = 0x801BBFEC,
    .size = 0x214F4,
};

}  // namespace vlm
