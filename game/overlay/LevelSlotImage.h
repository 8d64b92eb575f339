/*
 * Tables of the modules each overlay window may hold, each table paired with its window's base and
 * byte size. OverlayImages builds its two slots from them. Publishing refuses any module larger
 * than its window, so each entry's size must fit.
 */
#pragma once

#include <array>

#include "game/overlay/OverlayModule.h"

namespace vlm {

// The retail modules of the level window and of the front-end window. Their
// digests are not pinned: a module is then checked by its size and by the
// guest's copy of it.
struct LevelSlotImage {
    // The window's size equals the largest listed level module, LEVEL02/LEVEL.BIN at 0x4A60 bytes,
    // so each of the twenty fits.
    static constexpr OverlayWindow kWindow{0x800D12C0, 0x4A60};
    // matchLoad takes the first entry whose guest name matches, ignoring only ASCII letter case.
    // Each level directory contributes a pair of files.
    static constexpr std::array<OverlayModule, 20> kRetailModules{{
        {"level01\\level.bin", "\\LEVEL01\\LEVEL.BIN;1", "LEVEL01/LEVEL.BIN", 0x362C, ""},
        {"level01\\level1.bin", "\\LEVEL01\\LEVEL1.BIN;1", "LEVEL01/LEVEL1.BIN", 0x4938, ""},
        {"level02\\level.bin", "\\LEVEL02\\LEVEL.BIN;1", "LEVEL02/LEVEL.BIN", 0x4A60, ""},
        {"level02\\level1.bin", "\\LEVEL02\\LEVEL1.BIN;1", "LEVEL02/LEVEL1.BIN", 0x1480, ""},
        {"level03\\level.bin", "\\LEVEL03\\LEVEL.BIN;1", "LEVEL03/LEVEL.BIN", 0x149C, ""},
        {"level03\\level1.bin", "\\LEVEL03\\LEVEL1.BIN;1", "LEVEL03/LEVEL1.BIN", 0x2888, ""},
        {"level04\\level.bin", "\\LEVEL04\\LEVEL.BIN;1", "LEVEL04/LEVEL.BIN", 0x4154, ""},
        {"level04\\level1.bin", "\\LEVEL04\\LEVEL1.BIN;1", "LEVEL04/LEVEL1.BIN", 0x2FC8, ""},
        {"level05\\level.bin", "\\LEVEL05\\LEVEL.BIN;1", "LEVEL05/LEVEL.BIN", 0x3478, ""},
        {"level05\\level1.bin", "\\LEVEL05\\LEVEL1.BIN;1", "LEVEL05/LEVEL1.BIN", 0x1FD4, ""},
        {"level06\\level.bin", "\\LEVEL06\\LEVEL.BIN;1", "LEVEL06/LEVEL.BIN", 0xE18, ""},
        {"level06\\level1.bin", "\\LEVEL06\\LEVEL1.BIN;1", "LEVEL06/LEVEL1.BIN", 0x270, ""},
        {"level07\\level.bin", "\\LEVEL07\\LEVEL.BIN;1", "LEVEL07/LEVEL.BIN", 0x3254, ""},
        {"level07\\level1.bin", "\\LEVEL07\\LEVEL1.BIN;1", "LEVEL07/LEVEL1.BIN", 0x18, ""},
        {"level08\\level.bin", "\\LEVEL08\\LEVEL.BIN;1", "LEVEL08/LEVEL.BIN", 0x326C, ""},
        {"level08\\level1.bin", "\\LEVEL08\\LEVEL1.BIN;1", "LEVEL08/LEVEL1.BIN", 0x18, ""},
        {"level09\\level.bin", "\\LEVEL09\\LEVEL.BIN;1", "LEVEL09/LEVEL.BIN", 0x1DB8, ""},
        {"level09\\level1.bin", "\\LEVEL09\\LEVEL1.BIN;1", "LEVEL09/LEVEL1.BIN", 0x18, ""},
        {"level10\\level.bin", "\\LEVEL10\\LEVEL.BIN;1", "LEVEL10/LEVEL.BIN", 0x47D8, ""},
        {"level10\\level1.bin", "\\LEVEL10\\LEVEL1.BIN;1", "LEVEL10/LEVEL1.BIN", 0xA5C, ""},
    }};
};

// The front-end window holds the memory-card module or the movie module.
struct FrontEndSlotImage {
    // The window is exactly the movie module's 0x7CBF0 bytes, which is far larger than the memory
    // module's 0xF750.
    static constexpr OverlayWindow kWindow{0x800D5D20, 0x7CBF0};
    static constexpr std::array<OverlayModule, 2> kRetailModules{{
        {"bits\\memory.bin", "\\BITS\\MEMORY.BIN;1", "BITS/MEMORY.BIN", 0xF750, ""},
        {"fmv\\fmv.bin", "\\FMV\\FMV.BIN;1", "FMV/FMV.BIN", 0x7CBF0, ""},
    }};
};

}  // namespace vlm
