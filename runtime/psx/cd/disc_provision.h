#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace psx::cd {

class Disc;

// Reads a whole ISO 9660 file of at most 2 MiB (the size of main RAM); on
// failure `bytes` is left empty and `refusal` names the cause.
bool readDiscFile(Disc& disc, const char* path, std::vector<std::uint8_t>& bytes, std::string& refusal);

// The first *.chd file in the working directory, copied with its NUL when it fits.
bool findDropinImage(char* out, std::size_t capacity);

}  // namespace psx::cd
