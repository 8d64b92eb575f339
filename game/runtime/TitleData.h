#pragma once

#include "game/runtime/guest_addresses.h"
#include "psx/cd/StockCommandWorkArea.h"
#include "psx/game/HostIdentity.h"
#include "psx/gpu/ordering/GuestPacketPoolWindows.h"
#include "psx/hle/StockDmaCallbacks.h"
#include "psx/hle/StockLibgpu.h"
#include "psx/hle/StockLibgte.h"
#include "psx/hle/StockVSync.h"
#include "psx/host/TitleIdentity.h"
#include "psx/input/StockPadBuffers.h"

// The constant facts of the title: what its boot executable must be, where
// it keeps its memory card and its GPU packet pool, and where its copies of
// the console SDK's libraries lie.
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
    .cardPath = "saves/velmora.mcr",
    .userDataName = nullptr,
};

// Both frame buffers' packet areas, back to back.
inline constexpr psx::gpu::GuestPacketPoolWindows kPacketPool{
    .kind = psx::gpu::PacketPoolKind::backToBack,
    .base = guest::kPacketPoolA,
    .size = 0x214F4,
};

inline constexpr psx::hle::StockLibgte kLibgte{.geomOffsetRoutine = 0x80083CD4, .geomScreenRoutine = 0x80083CF4};

inline constexpr psx::hle::StockVSync kVSync{.routine = 0x80088628, .fieldCounter = guest::kFieldCounter};

inline constexpr psx::hle::StockLibgpu kLibgpu{
    .first = guest::kDrawSync,
    .second = 0x80088380,
    .third = 0x800883B4,
    .timeoutLimit = 0x8009EC20,
    .timeoutCounter = 0x8009EC24,
};

inline constexpr psx::hle::StockDmaCallbacks kDmaCallbacks{.table = 0x8009FD60};

inline constexpr psx::cd::StockCommandWorkArea kLibcdWorkArea{.position = 0x800A0820, .mode = 0x800A0824, .command = 0};

inline constexpr psx::input::StockPadBuffers kPadBuffers{
    .port1Buffer = guest::kPort1Buffer,
    .port2Buffer = guest::kPort2Buffer,
    .pointerTable = 0,
    .port2Offset = 4,
};

}  // namespace vlm
