// A disc image file as the player's CHD would be: opened, its first data
// sectors read and a path looked up.
#include <unistd.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "psx/cd/Disc.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const std::string path = "/tmp/orvanta-fuzz-chd-" + std::to_string(::getpid()) + ".chd";
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) {
        return 0;
    }
    std::fwrite(data, 1, size, file);
    std::fclose(file);
    psx::cd::Disc disc;
    if (disc.openImage(path)) {
        std::array<std::uint8_t, psx::cd::Disc::kFrameBytes> sector{};
        disc.readSector(16, sector.data());
        disc.readRaw(0, sector.data(), sector.size());
        (void)disc.findFile("SYSTEM.CNF;1");
    }
    return 0;
}
