#include "cd_sector.h"

#include <algorithm>
#include <stdexcept>

#include "keplin/little_endian.h"

namespace cd_sector {
namespace {

constexpr size_t kHeader = 12;
constexpr size_t kSubheader = 16;
constexpr size_t kUserData = 24;
constexpr size_t kForm1Edc = kUserData + kForm1UserBytes;  // 2,072
constexpr size_t kForm2Edc = kUserData + kForm2UserBytes;  // 2,348

constexpr std::array<uint32_t, 256> makeEdcTable() {
    std::array<uint32_t, 256> table{};
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t value = i;
        for (int bit = 0; bit < 8; ++bit) {
            value = (value >> 1) ^ (value & 1 ? 0xD8018001u : 0);
        }
        table[i] = value;
    }
    return table;
}
constexpr auto kEdcTable = makeEdcTable();

// GF(2^8) over x^8 + x^4 + x^3 + x^2 + 1, the field of the sector's
// Reed-Solomon product code.
struct GaloisTables {
    std::array<uint8_t, 512> exp{};
    std::array<uint8_t, 256> log{};
};

constexpr GaloisTables makeGaloisTables() {
    GaloisTables tables;
    unsigned value = 1;
    for (unsigned power = 0; power < 255; ++power) {
        tables.exp[power] = tables.exp[power + 255] = uint8_t(value);
        tables.log[value] = uint8_t(power);
        value <<= 1;
        if (value & 0x100) {
            value ^= 0x11D;
        }
    }
    return tables;
}
constexpr GaloisTables kGalois = makeGaloisTables();

uint8_t multiply(uint8_t a, uint8_t b) { return a && b ? kGalois.exp[kGalois.log[a] + kGalois.log[b]] : 0; }

constexpr uint8_t kAlpha = 2;
constexpr uint8_t kInverseOfAlphaPlusOne = kGalois.exp[255 - kGalois.log[kAlpha ^ 1]];

// The ECC covers the 2,064 bytes from the header through the EDC (with the
// header read as zero in Mode 2) plus, for Q, the 172 bytes of P parity:
// 2,236 bytes seen as 1,118 16-bit words in two byte planes. P codewords are
// the 86 columns (stride 86 bytes, 24 data bytes); Q codewords the 52
// diagonals (stride 88 bytes modulo 2,236, 43 data bytes). Each codeword of
// n bytes c_0..c_(n-1) satisfies sum c_k = 0 and sum c_k alpha^(n-1-k) = 0,
// its last two bytes being the parity.
struct ParityCode {
    size_t codewords;      // 86 for P, 52 for Q
    size_t dataBytes;      // 24 for P, 43 for Q
    size_t rowStride;      // start of codeword m: (m / 2) * rowStride + (m % 2)
    size_t elementStride;  // distance between consecutive bytes of a codeword
    size_t parityOffset;   // sector offset of the first parity byte of codeword 0
};

constexpr size_t kCoveredBytes = 2236;
constexpr ParityCode kP{86, 24, 2, 86, kHeader + 2064};
constexpr ParityCode kQ{52, 43, 86, 88, kHeader + 2064 + 172};

void writeParity(RawSector& sector, const ParityCode& code) {
    const uint8_t* covered = sector.data() + kHeader;
    for (size_t m = 0; m < code.codewords; ++m) {
        size_t index = (m / 2) * code.rowStride + (m % 2);
        uint8_t sum = 0, weighted = 0;
        for (size_t k = 0; k < code.dataBytes; ++k) {
            const uint8_t byte = covered[index];
            sum ^= byte;
            weighted = multiply(weighted, kAlpha) ^ byte;
            index = (index + code.elementStride) % kCoveredBytes;
        }
        // weighted now holds sum d_k alpha^(N-1-k); the codeword weighs data by alpha^(N+1-k).
        weighted = multiply(multiply(weighted, kAlpha), kAlpha);
        const uint8_t first = multiply(weighted ^ sum, kInverseOfAlphaPlusOne);
        sector[code.parityOffset + m] = first;
        sector[code.parityOffset + code.codewords + m] = first ^ sum;
    }
}

void writeEcc(RawSector& sector) {
    std::array<uint8_t, 4> header;
    std::copy_n(sector.begin() + kHeader, 4, header.begin());
    std::fill_n(sector.begin() + kHeader, 4, 0);
    writeParity(sector, kP);
    writeParity(sector, kQ);
    std::copy(header.begin(), header.end(), sector.begin() + kHeader);
}

uint8_t bcd(uint32_t value) { return uint8_t((value / 10) << 4 | value % 10); }

RawSector headed(uint32_t lba, Subheader subheader) {
    if (lba > kLastAddressableLba) {
        throw std::runtime_error("sector address past 99:59:74");
    }
    RawSector sector{};
    std::fill_n(sector.begin() + 1, 10, 0xFF);
    const uint32_t absolute = lba + kLeadInFrames;
    sector[kHeader] = bcd(absolute / (60 * kFramesPerSecond));
    sector[kHeader + 1] = bcd(absolute / kFramesPerSecond % 60);
    sector[kHeader + 2] = bcd(absolute % kFramesPerSecond);
    sector[kHeader + 3] = 2;
    for (size_t copy : {kSubheader, kSubheader + 4}) {
        sector[copy] = subheader.file;
        sector[copy + 1] = subheader.channel;
        sector[copy + 2] = subheader.submode;
        sector[copy + 3] = subheader.coding;
    }
    return sector;
}

}  // namespace

uint32_t edc(std::span<const uint8_t> bytes) {
    uint32_t crc = 0;
    for (uint8_t byte : bytes) {
        crc = (crc >> 8) ^ kEdcTable[(crc ^ byte) & 0xFF];
    }
    return crc;
}

RawSector form1(uint32_t lba, Subheader subheader, std::span<const uint8_t, kForm1UserBytes> data) {
    RawSector sector = headed(lba, subheader);
    std::copy(data.begin(), data.end(), sector.begin() + kUserData);
    keplin::store_le32(&sector[kForm1Edc], edc(std::span(sector).subspan(kSubheader, kForm1Edc - kSubheader)));
    writeEcc(sector);
    return sector;
}

RawSector form2(uint32_t lba, Subheader subheader, std::span<const uint8_t> data) {
    if (data.size() > kForm2UserBytes) {
        throw std::logic_error("Form 2 user data longer than 2,324 bytes");
    }
    RawSector sector = headed(lba, subheader);
    std::copy(data.begin(), data.end(), sector.begin() + kUserData);
    keplin::store_le32(&sector[kForm2Edc], edc(std::span(sector).subspan(kSubheader, kForm2Edc - kSubheader)));
    return sector;
}

}  // namespace cd_sector
