/*
 * Reads a movie's raw sectors, all 2,352 bytes of each, from the running title's disc.
 */
#include "psx/movie/SectorSource.h"

#include "psx/cd/Disc.h"
#include "psx/movie/VideoChunk.h"

namespace psx::movie {

bool DiscSectorSource::readRaw(std::uint32_t lba, std::uint8_t* out2352) {
    return disc_.readRaw(lba, out2352, kRawSectorBytes);
}

}  // namespace psx::movie
