#pragma once

#include <array>
#include <cstdint>

// CD-ROM XA ADPCM audio sectors: their format, read from the subheader's
// coding byte, and their decoding into interleaved stereo 16-bit frames.
namespace psx::audio {

// Raw sector offsets of an XA audio sector (mode 2, form 2).
inline constexpr unsigned kXaSubmodeOffset = 18;
inline constexpr unsigned kXaCodingOffset = 19;
inline constexpr unsigned kXaGroupsOffset = 24;
inline constexpr unsigned kXaGroups = 18;
inline constexpr unsigned kXaGroupBytes = 128;
inline constexpr unsigned kXaSamplesPerUnit = 28;
// The most frames one sector decodes to (mono, 4-bit).
inline constexpr unsigned kXaMaxFrames = 4032;

struct XaFormat {
    unsigned rate = 0;    // 37,800 or 18,900 Hz
    unsigned frames = 0;  // stereo frames the sector decodes to
};

// The last two outputs (newest first) of each channel, carried from unit to
// unit and from sector to sector.
struct XaDecoderState {
    std::array<std::array<std::int16_t, 2>, 2> history{};
};

XaFormat xaSectorFormat(const std::uint8_t* sector);

// Decodes the 2,352-byte raw sector into `out`, which holds room for
// kXaMaxFrames frames of {left, right}. Mono samples go to both channels.
XaFormat decodeXaSector(const std::uint8_t* sector, std::int16_t* out, XaDecoderState& state);

}  // namespace psx::audio
