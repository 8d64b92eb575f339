#pragma once

#include <algorithm>
#include <cstdint>

namespace kit::gpu {

// The draw registers: texture page and mode bits (GP0 E1 and textured
// polygons), texture window (E2), draw area (E3/E4), draw offset (E5) and
// mask bits (E6), with GP1 09's texture-disable permission.
struct DrawRegisters {
    // E1 bits 0-8: page x (0-3), page y (4), blend mode (5-6), depth (7-8).
    std::uint16_t texPage = 0;
    bool dither = false;
    bool dfe = false;
    bool texDisable = false;
    bool flipX = false;
    bool flipY = false;
    bool texDisableAllowed = false;
    std::uint8_t windowMaskX = 0;
    std::uint8_t windowMaskY = 0;
    std::uint8_t windowOffsetX = 0;
    std::uint8_t windowOffsetY = 0;
    std::uint16_t areaX0 = 0;
    std::uint16_t areaY0 = 0;
    std::uint16_t areaX1 = 0;
    std::uint16_t areaY1 = 0;
    std::int16_t offsetX = 0;
    std::int16_t offsetY = 0;
    bool setMask = false;
    bool checkMask = false;

    bool operator==(const DrawRegisters&) const = default;

    int pageX() const { return (texPage & 0xF) * 64; }
    int pageY() const { return (texPage & 0x10) != 0 ? 256 : 0; }
    int blendMode() const { return (texPage >> 5) & 3; }
    // The reserved mode 3 samples as 15-bit.
    int textureDepth() const { return std::min((texPage >> 7) & 3, 2); }

    // A texture-page attribute (E1 or a textured polygon's): bits 0-8, and
    // bit 11 when GP1 09 permits texture disable.
    void applyTexPage(std::uint32_t attribute) {
        texPage = static_cast<std::uint16_t>(attribute & 0x1FF);
        if (texDisableAllowed) {
            texDisable = (attribute & 0x800) != 0;
        }
    }

    template <class Archive>
    void transfer(Archive& archive) {
        archive.field(texPage);
        archive.field(dither);
        archive.field(dfe);
        archive.field(texDisable);
        archive.field(flipX);
        archive.field(flipY);
        archive.field(texDisableAllowed);
        archive.field(windowMaskX);
        archive.field(windowMaskY);
        archive.field(windowOffsetX);
        archive.field(windowOffsetY);
        archive.field(areaX0);
        archive.field(areaY0);
        archive.field(areaX1);
        archive.field(areaY1);
        archive.field(offsetX);
        archive.field(offsetY);
        archive.field(setMask);
        archive.field(checkMask);
    }
};

}  // namespace kit::gpu
