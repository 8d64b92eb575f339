/*
 * Writes still pictures and animated clips to disk. A still is checked, its parent directories are
 * made, and it is written as a binary PPM when the path ends in ".ppm", otherwise as a PNG that
 * SDL_image encodes in memory. A clip is checked against its frame count and then encoded here by
 * hand as an animated PNG: each RGBA frame is Sub-filtered into RGB rows, deflated at level 1 by
 * zlib and wrapped in CRC-checked chunks. Both kinds end in write_file, the one place a file is
 * written. Every failure passes through failed, which logs it and leaves the message in the
 * caller's error string.
 */
#include "psx/debug/image_writer.h"

#include <SDL3/SDL_iostream.h>
#include <SDL3/SDL_properties.h>
#include <SDL3/SDL_surface.h>
#include <SDL3_image/SDL_image.h>
#include <zlib.h>

#include <fmt/format.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "keplin/log.h"
#include "keplin/platform.h"
#include "psx/platform/Fs.h"
#include "psx/platform/HeldPath.h"

namespace psx::debug {
namespace {

constexpr char kChannel[] = "image_write";

using Bytes = std::vector<std::uint8_t>;

// Logs the failure and hands it to the caller, a path held open named as
// it was given.
bool failed(std::string& error, std::string_view message) {
    error = psx::platform::HeldPath::named(message);
    keplin::error(kChannel, "{}", error);
    return false;
}

bool ensure_parents(const char* path, std::string& error) {
    if (Fs::ensureParentDirs(path)) {
        return true;
    }
    return failed(error, fmt::format("cannot create the parent directory of {} — NOTHING written", path));
}

// The length test keeps a bare ".ppm" from counting. The match is case-sensitive, so "shot.PPM" is
// written as a PNG.
bool is_ppm_path(std::string_view path) { return path.size() > 4 && path.ends_with(".ppm"); }

// Replaces the file whole: a temporary beside it, renamed over it, so a link
// at the path is replaced and never followed, and a failed write leaves the
// old file. Reports the failure in the log.
bool write_file(const char* path, std::string_view bytes, std::string& error) {
    if (std::string cause; !keplin::platform::write_file_atomically(path, bytes, Fs::kReadableByAll, cause)) {
        return failed(error, fmt::format("cannot write {}: {}", path, cause));
    }
    return true;
}

bool write_ppm(const char* path, const std::uint8_t* rgb, int width, int height, std::string& error) {
    // Binary PPM is the P6 header with width, height and a maximum sample of 255, then the pixels
    // as given. For 320x240 the header is "P6\n320 240\n255\n", followed by 230400 pixel bytes.
    std::string file = "P6\n" + std::to_string(width) + " " + std::to_string(height) + "\n255\n";
    const std::size_t size = static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 3;
    file.append(reinterpret_cast<const char*>(rgb), size);
    return write_file(path, file, error);
}

// The PNG is encoded in memory, then written as any other file.
bool write_png(const char* path, const std::uint8_t* rgb, int width, int height, std::string& error) {
    // The surface only borrows the caller's pixels; SDL does not write them.
    SDL_Surface* surface = SDL_CreateSurfaceFrom(width, height, SDL_PIXELFORMAT_RGB24, const_cast<std::uint8_t*>(rgb),
                                                 static_cast<int>(3LL * width));
    if (surface == nullptr) {
        return failed(error, fmt::format("SDL_CreateSurfaceFrom failed for {}: {}", path, SDL_GetError()));
    }
    SDL_IOStream* memory = SDL_IOFromDynamicMem();
    // The final argument false leaves the stream open, so its bytes can still be read after
    // encoding.
    const bool encoded = memory != nullptr && IMG_SavePNG_IO(surface, memory, false);
    SDL_DestroySurface(surface);
    if (!encoded) {
        failed(error, fmt::format("IMG_SavePNG({}) failed: {}", path, SDL_GetError()));
        if (memory != nullptr) {
            SDL_CloseIO(memory);
        }
        return false;
    }
    // The encoded bytes are read from the stream's own buffer, so the file has to be written
    // before SDL_CloseIO below.
    const auto* bytes = static_cast<const char*>(
        SDL_GetPointerProperty(SDL_GetIOProperties(memory), SDL_PROP_IOSTREAM_DYNAMIC_MEMORY_POINTER, nullptr));
    const Sint64 size = SDL_GetIOSize(memory);
    const bool written =
        bytes != nullptr && size >= 0 && write_file(path, {bytes, static_cast<std::size_t>(size)}, error);
    SDL_CloseIO(memory);
    return written;
}

// Big-endian, as PNG stores every integer.
void put_u16(Bytes& out, std::uint16_t v) {
    out.push_back(static_cast<std::uint8_t>(v >> 8));
    out.push_back(static_cast<std::uint8_t>(v));
}

void put_u32(Bytes& out, std::uint32_t v) {
    put_u16(out, static_cast<std::uint16_t>(v >> 16));
    put_u16(out, static_cast<std::uint16_t>(v));
}

// Length, type, data, then the CRC-32 of type and data.
void put_chunk(Bytes& out, const char (&type)[5], const Bytes& data) {
    put_u32(out, static_cast<std::uint32_t>(data.size()));
    const std::size_t type_at = out.size();
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), data.begin(), data.end());
    // The CRC starts at the type, so it covers the four type bytes and the data but not the
    // length.
    put_u32(out, static_cast<std::uint32_t>(crc32(0, out.data() + type_at, static_cast<uInt>(out.size() - type_at))));
}

// Every row is filter type 1 (Sub): each byte minus the same channel of the
// pixel to its left. Cheap to compute and to compress at the fastest level.
Bytes sub_filtered_rows(const std::uint8_t* rgba, int width, int height) {
    Bytes rows;
    rows.reserve(static_cast<std::size_t>(height) * (1 + 3 * static_cast<std::size_t>(width)));
    std::size_t at = 0;
    for (int y = 0; y < height; ++y) {
        // Each row begins with its filter-type byte. The left pixel restarts at zero because the
        // first pixel of a row has no neighbour.
        rows.push_back(1);
        std::uint8_t left[3] = {0, 0, 0};
        for (int x = 0; x < width; ++x, at += 4) {
            for (int c = 0; c < 3; ++c) {
                // The subtraction wraps modulo 256: a red of 5 after a red of 250 stores 11. The
                // input moves four bytes per pixel across rows with no gap, which skips alpha.
                rows.push_back(static_cast<std::uint8_t>(rgba[at + c] - left[c]));
                left[c] = rgba[at + c];
            }
        }
    }
    return rows;
}

std::optional<Bytes> deflate_fastest(const Bytes& raw) {
    // compressBound is zlib's worst-case output size, so compress2 cannot run out of room.
    // compress2 then sets size to the length actually produced, and resize keeps only that.
    uLongf size = compressBound(static_cast<uLong>(raw.size()));
    Bytes packed(size);
    if (compress2(packed.data(), &size, raw.data(), static_cast<uLong>(raw.size()), 1) != Z_OK) {
        return std::nullopt;
    }
    packed.resize(size);
    return packed;
}

Bytes frame_control(std::uint32_t sequence, int width, int height, std::uint16_t delay_ms) {
    Bytes data;
    put_u32(data, sequence);
    put_u32(data, static_cast<std::uint32_t>(width));
    put_u32(data, static_cast<std::uint32_t>(height));
    put_u32(data, 0);  // x offset
    put_u32(data, 0);  // y offset
    put_u16(data, delay_ms);
    // The delay numerator sits over a denominator of 1000, so each delay is in milliseconds.
    put_u16(data, 1000);
    data.push_back(0);  // dispose: none
    data.push_back(0);  // blend: source
    return data;
}

std::optional<Bytes> encode_animation(const char* path, std::span<const std::uint8_t> rgba, int width, int height,
                                      std::span<const std::uint16_t> delays) {
    // The PNG signature comes first. IHDR must follow it, and acTL must come before the first
    // IDAT.
    Bytes png = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};
    Bytes header;
    put_u32(header, static_cast<std::uint32_t>(width));
    put_u32(header, static_cast<std::uint32_t>(height));
    header.insert(header.end(), {8, 2, 0, 0, 0});  // 8-bit truecolour, no alpha
    put_chunk(png, "IHDR", header);
    Bytes control;
    put_u32(control, static_cast<std::uint32_t>(delays.size()));
    put_u32(control, 1);  // plays
    put_chunk(png, "acTL", control);

    const std::size_t frame_bytes = static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4;
    std::uint32_t sequence = 0;
    // fcTL and fdAT share one sequence counter, and IDAT takes no number. Three frames give fcTL
    // 0, IDAT, fcTL 1, fdAT 2, fcTL 3, fdAT 4. The first frame goes in IDAT, which is the image a
    // reader without animation support shows.
    for (std::size_t i = 0; i < delays.size(); ++i) {
        const std::optional<Bytes> packed =
            deflate_fastest(sub_filtered_rows(rgba.data() + i * frame_bytes, width, height));
        if (!packed) {
            keplin::error(kChannel, "deflate failed on frame {} of {}", i, path);
            return std::nullopt;
        }
        put_chunk(png, "fcTL", frame_control(sequence++, width, height, delays[i]));
        if (i == 0) {
            put_chunk(png, "IDAT", *packed);
        } else {
            Bytes data;
            // An fdAT carries its sequence number ahead of the same deflated data an IDAT would
            // hold.
            put_u32(data, sequence++);
            data.insert(data.end(), packed->begin(), packed->end());
            put_chunk(png, "fdAT", data);
        }
    }
    put_chunk(png, "IEND", {});
    return png;
}

// Products of untrusted sizes are taken in 128 bits so that no overflow can
// make a short span look long enough.
bool clip_matches(std::span<const std::uint8_t> rgba, int width, int height, std::size_t frames) {
    // Two frames of 320x240 need exactly 2*320*240*4 = 614400 bytes. Any other size, a dimension
    // at or below zero, or zero frames refuses the clip.
    if (width <= 0 || height <= 0 || frames == 0) {
        return false;
    }
    const unsigned __int128 expected =
        static_cast<unsigned __int128>(frames) * static_cast<unsigned>(width) * static_cast<unsigned>(height) * 4;
    return expected == rgba.size();
}

}  // namespace

bool writeImageRgb24(const char* path, const std::uint8_t* rgb, int width, int height) {
    std::string error;
    // Only the result is kept; the failure has still been logged.
    return writeImageRgb24(path, rgb, width, height, error);
}

bool writeImageRgb24(const char* path, const std::uint8_t* rgb, int width, int height, std::string& error) {
    // These checks run before anything touches the disk, so a refused call creates no directories.
    if (path == nullptr || rgb == nullptr || width <= 0 || height <= 0) {
        return failed(error, fmt::format("refusing to write: path={} rgb={} {}x{}", path ? path : "(null)",
                                         static_cast<const void*>(rgb), width, height));
    }
    if (!ensure_parents(path, error)) {
        return false;
    }
    return is_ppm_path(path) ? write_ppm(path, rgb, width, height, error) : write_png(path, rgb, width, height, error);
}

bool writeAnimationRgba(const char* path, std::span<const std::uint8_t> rgba, int width, int height,
                        std::span<const std::uint16_t> delays) {
    if (path == nullptr || !clip_matches(rgba, width, height, delays.size())) {
        keplin::error(kChannel, "refusing to write clip {}: {}x{}, {} frame(s)", path ? path : "(null)", width, height,
                      delays.size());
        return false;
    }
    std::string error;
    if (!ensure_parents(path, error)) {
        return false;
    }
    const std::optional<Bytes> png = encode_animation(path, rgba, width, height, delays);
    // The error string goes no further; ensure_parents and write_file have already logged any
    // failure, and a failed encode was logged in encode_animation.
    return png && write_file(path, {reinterpret_cast<const char*>(png->data()), png->size()}, error);
}

}  // namespace psx::debug
