#pragma once

#include <cstdint>

// The sound format of an XA audio sector, as its coding byte states it.
struct XaFormat {
    bool stereo = true;
    bool eightBit = false;
    bool halfRate = false;  // 18,900 Hz instead of 37,800 Hz

    static constexpr unsigned kSoundGroups = 18;
    static constexpr unsigned kSoundGroupBytes = 128;
    static constexpr unsigned kSamplesPerUnit = 28;
    static constexpr unsigned kAudioBytes = kSoundGroups * kSoundGroupBytes;  // 2,304
    static constexpr unsigned kDoubleSpeedSectorsPerSecond = 150;

    unsigned rate() const { return halfRate ? 18900 : 37800; }
    unsigned channels() const { return stereo ? 2 : 1; }
    unsigned unitsPerGroup() const { return eightBit ? 4 : 8; }
    // Stereo frames (or mono samples) one sector holds.
    unsigned framesPerSector() const { return kSoundGroups * unitsPerGroup() * kSamplesPerUnit / channels(); }
    // Coding byte: bit 0 stereo, bit 2 18,900 Hz, bit 4 8-bit samples.
    uint8_t codingByte() const { return uint8_t((stereo ? 0x01 : 0) | (halfRate ? 0x04 : 0) | (eightBit ? 0x10 : 0)); }
    // One sector of this format in every `interleave` sectors plays in real
    // time at double speed (4 to 32, always a whole number).
    unsigned interleave() const { return kDoubleSpeedSectorsPerSecond * framesPerSector() / rate(); }
};
