#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace psx::cd {

class Disc;

// Reads a whole ISO 9660 file of at most 2 MiB (the size of main RAM); on
// failure `bytes` is left empty.
bool readDiscFile(Disc& disc, const char* path, std::vector<std::uint8_t>& bytes);

// The first *.chd file in the working directory, copied with its NUL when it fits.
bool findDropinImage(char* out, std::size_t capacity);

}  // namespace psx::cd
