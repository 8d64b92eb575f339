#pragma once

#include <cstdint>

namespace psx::cd {
class Disc;
}

namespace psx::movie {

// Where a movie's raw sectors come from.
class SectorSource {
public:
    virtual ~SectorSource() = default;
    // The raw 2,352 bytes of the sector at `lba`; false when it cannot be read.
    virtual bool readRaw(std::uint32_t lba, std::uint8_t* out2352) = 0;
};

// The running title's disc.
class DiscSectorSource final : public SectorSource {
public:
    explicit DiscSectorSource(psx::cd::Disc& disc) : disc_(disc) {}
    bool readRaw(std::uint32_t lba, std::uint8_t* out2352) override;

private:
    psx::cd::Disc& disc_;
};

}  // namespace psx::movie
