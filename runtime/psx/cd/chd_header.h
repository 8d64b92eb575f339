#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

// The fixed header of a version 5 CHD image holding a CD, read and checked
// before the image library opens the file. The library sizes its map and
// buffers from these fields, builds its map decoder from the map's code
// lengths and follows the metadata chain without bounds of its own, so a
// crafted header could crash or stall the process.
namespace psx::cd {

struct ChdHeaderFault {
    enum class Kind {
        file,     // the file, its header or its offsets
        geometry  // the hunk, unit or logical sizes
    };
    Kind kind = Kind::file;
    std::string cause;  // names the field at fault and its value
};

// The header names up to this many codecs; a hunk's map entry names its
// codec by its index in that list.
inline constexpr std::size_t kChdCodecSlots = 4;

// A field of an image's header or map: big-endian, `width` bytes of up to 8.
std::uint64_t loadChdField(const std::uint8_t* bytes, std::size_t width);

// Empty when the image's header is sound for a CD.
std::optional<ChdHeaderFault> findChdHeaderFault(const std::string& path);

}  // namespace psx::cd
