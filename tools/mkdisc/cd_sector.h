#pragma once

// Raw 2,352-byte CD-ROM XA sectors (Mode 2, Form 1 and Form 2) as a disc
// drive reads them: sync, BCD address, the doubled subheader, user data and,
// for Form 1, the error detection and correction codes.

#include <array>
#include <cstdint>
#include <span>

namespace cd_sector {

constexpr size_t kRawBytes = 2352;
constexpr size_t kForm1UserBytes = 2048;
constexpr size_t kForm2UserBytes = 2324;
constexpr uint32_t kLeadInFrames = 150;  // LBA 0 is absolute time 00:02:00
constexpr uint32_t kFramesPerSecond = 75;

// Subheader submode bits.
constexpr uint8_t kEndOfRecord = 0x01;
constexpr uint8_t kVideo = 0x02;
constexpr uint8_t kAudio = 0x04;
constexpr uint8_t kData = 0x08;
constexpr uint8_t kForm2 = 0x20;
constexpr uint8_t kRealTime = 0x40;
constexpr uint8_t kEndOfFile = 0x80;

struct Subheader {
    uint8_t file = 0;
    uint8_t channel = 0;
    uint8_t submode = 0;
    uint8_t coding = 0;
};

using RawSector = std::array<uint8_t, kRawBytes>;

// The highest LBA whose absolute time (LBA + 150) still has a two-digit BCD minute.
constexpr uint32_t kLastAddressableLba = 100 * 60 * kFramesPerSecond - 1 - kLeadInFrames;

// A Form 1 sector: 2,048 user bytes protected by EDC and both ECC parities.
RawSector form1(uint32_t lba, Subheader subheader, std::span<const uint8_t, kForm1UserBytes> data);

// A Form 2 sector: up to 2,324 user bytes (the rest zero) and an EDC; Form 2
// carries no ECC. The submode's Form 2 bit is the caller's to set.
RawSector form2(uint32_t lba, Subheader subheader, std::span<const uint8_t> data);

// The CD-ROM EDC: a CRC-32 over polynomial 0x8001801B, least significant bit first.
uint32_t edc(std::span<const uint8_t> bytes);

}  // namespace cd_sector
