#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

// Every picture the system writes to disk: stills as PPM (paths ending in
// ".ppm") or PNG, clips as animated PNG. Both create missing parent
// directories, replace the file whole (a link at the path is replaced, not
// followed), log each failure on channel "image_write" and return whether
// the file was written.
namespace psx::debug {

// The longest path a frame dump may be written to.
inline constexpr std::size_t kMaxDumpPath = 511;

// Rows top to bottom of red, green, blue bytes, no gap between rows.
bool writeImageRgb24(const char* path, const std::uint8_t* rgb, int width, int height);
// As above; a failure's message, the one logged, is also left in `error`.
bool writeImageRgb24(const char* path, const std::uint8_t* rgb, int width, int height, std::string& error);

// delays.size() frames of width x height RGBA pixels one after another,
// each shown for its delay in milliseconds. Alpha is dropped.
bool writeAnimationRgba(const char* path, std::span<const std::uint8_t> rgba, int width, int height,
                        std::span<const std::uint16_t> delays);

}  // namespace psx::debug
