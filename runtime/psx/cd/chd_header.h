#pragma once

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

// Empty when the image's header is sound for a CD.
std::optional<ChdHeaderFault> findChdHeaderFault(const std::string& path);

}  // namespace psx::cd
