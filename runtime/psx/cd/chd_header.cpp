#include "psx/cd/chd_header.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include "keplin/platform.h"
#include "psx/cd/Disc.h"

namespace psx::cd {
namespace {

constexpr std::size_t kHeaderBytes = 124;
constexpr std::uint32_t kVersion = 5;
constexpr std::string_view kTag = "MComprHD";

// Field offsets of the version 5 header; every field is big-endian.
constexpr std::size_t kLengthField = 8;
constexpr std::size_t kVersionField = 12;
constexpr std::size_t kFirstCompressorField = 16;
constexpr std::size_t kCompressorFieldBytes = 4;
constexpr std::size_t kLogicalBytesField = 32;
constexpr std::size_t kMapOffsetField = 40;
constexpr std::size_t kMetaOffsetField = 48;
constexpr std::size_t kHunkBytesField = 56;
constexpr std::size_t kUnitBytesField = 60;

// A compressed map starts with its own 16-byte header, the compressed
// length first; an uncompressed map holds one 4-byte entry per hunk.
constexpr std::uint64_t kCompressedMapHeaderBytes = 16;
constexpr std::uint64_t kUncompressedMapEntryBytes = 4;

// After its header, a compressed map codes each hunk's compression kind with
// a prefix code whose lengths come first, each a 4-bit field: a 1 escapes to
// a one-bit length (1 again) or to a run of the next length, its count 3 more
// than the field after it. The library fills a lookup table of 2^8 entries from
// these lengths without checking that they form a prefix code, so lengths that
// over-fill the table write past it.
constexpr unsigned kMapCodes = 16;
constexpr unsigned kMapCodeMaxBits = 8;
constexpr unsigned kMapCodeTableEntries = 1u << kMapCodeMaxBits;
constexpr unsigned kCodeLengthFieldBits = 4;
constexpr unsigned kCodeLengthEscape = 1;
constexpr unsigned kCodeLengthRunBias = 3;
// Each code's length takes at most three fields.
constexpr std::size_t kMaxCodeLengthBytes = (kMapCodes * 3 * kCodeLengthFieldBits + 7) / 8;

// Each metadata entry: tag (4), flags (1), length (3), next entry's offset (8).
constexpr std::uint64_t kMetadataHeaderBytes = 16;
constexpr std::size_t kMetadataLengthField = 5;
constexpr std::size_t kMetadataNextField = 8;
// A CD image holds one entry per track; a chain longer than this loops or is not a CD's.
constexpr unsigned kMaxMetadataEntries = 256;

std::uint32_t loadBig32(const std::uint8_t* bytes) { return static_cast<std::uint32_t>(loadChdField(bytes, 4)); }
std::uint64_t loadBig64(const std::uint8_t* bytes) { return loadChdField(bytes, 8); }

// Only a regular file is an image: a FIFO would block the open, a device
// never ends, and a directory reads as an empty file.
class ImageFile {
public:
    explicit ImageFile(const std::string& path) : opening_(keplin::platform::open_regular_file(path)) {
        if (!opening_.open()) {
            return;
        }
        file_.reset(fdopen(opening_.descriptor, "rb"));
        struct stat status {};
        if (!file_) {
            opening_.system_error = errno;
            close(opening_.descriptor);
        } else if (fstat(opening_.descriptor, &status) == 0) {
            size_ = static_cast<std::uint64_t>(status.st_size);
        }
    }

    bool isOpen() const { return file_ != nullptr; }
    // Why the image did not open.
    std::string cause() const {
        return opening_.kind.empty() ? std::strerror(opening_.system_error)
                                     : fmt::format("the path is {}, not a disc image file", opening_.kind);
    }
    std::uint64_t size() const { return size_; }

    // The bytes at `offset`; false when they are not all in the file.
    bool read(std::uint64_t offset, std::span<std::uint8_t> out) {
        return offset <= size_ && out.size() <= size_ - offset &&
               fseeko(file_.get(), static_cast<off_t>(offset), SEEK_SET) == 0 &&
               std::fread(out.data(), 1, out.size(), file_.get()) == out.size();
    }

    // Whether `length` bytes at `offset` lie inside the file.
    bool holds(std::uint64_t offset, std::uint64_t length) const { return offset <= size_ && length <= size_ - offset; }

private:
    keplin::platform::RegularFile opening_;
    std::unique_ptr<std::FILE, decltype(&std::fclose)> file_{nullptr, &std::fclose};
    std::uint64_t size_ = 0;
};

ChdHeaderFault fileFault(std::string cause) { return {ChdHeaderFault::Kind::file, std::move(cause)}; }
ChdHeaderFault geometryFault(std::string cause) { return {ChdHeaderFault::Kind::geometry, std::move(cause)}; }

std::optional<ChdHeaderFault> geometryFaultOf(std::uint32_t hunkBytes, std::uint32_t unitBytes,
                                              std::uint64_t logicalBytes) {
    if (hunkBytes < Disc::kFrameBytes || hunkBytes > Disc::kMaxHunkBytes || hunkBytes % Disc::kFrameBytes != 0) {
        return geometryFault(fmt::format("hunkbytes {} is not a whole number of {}-byte frames from {} to {} bytes",
                                         hunkBytes, Disc::kFrameBytes, Disc::kFrameBytes, Disc::kMaxHunkBytes));
    }
    if (unitBytes != Disc::kFrameBytes) {
        return geometryFault(fmt::format("unitbytes {} is not the CD frame size {}", unitBytes, Disc::kFrameBytes));
    }
    if (logicalBytes == 0) {
        return geometryFault("logicalbytes is 0: the image holds no frames");
    }
    if (logicalBytes % Disc::kFrameBytes != 0) {
        return geometryFault(
            fmt::format("logicalbytes {} is not a whole number of {}-byte frames", logicalBytes, Disc::kFrameBytes));
    }
    if (logicalBytes / Disc::kFrameBytes > Disc::kAddressFrames) {
        return geometryFault(fmt::format("logicalbytes {} holds {} frames, more than a CD's {}", logicalBytes,
                                         logicalBytes / Disc::kFrameBytes, Disc::kAddressFrames));
    }
    return std::nullopt;
}

// Reads fields most significant bit first; past the end it reads zeros, as
// the library does.
class BitReader {
public:
    explicit BitReader(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}

    unsigned read(unsigned count) {
        unsigned value = 0;
        for (unsigned i = 0; i < count; ++i, ++bit_) {
            const std::size_t byte = bit_ / 8;
            const unsigned set = byte < bytes_.size() ? bytes_[byte] >> (7 - bit_ % 8) & 1 : 0;
            value = value << 1 | set;
        }
        return value;
    }

private:
    std::span<const std::uint8_t> bytes_;
    std::size_t bit_ = 0;
};

// Why the map's code lengths cannot be a prefix code of at most 8 bits.
std::optional<std::string> codeLengthDamage(std::span<const std::uint8_t> fields) {
    BitReader bits(fields);
    unsigned tableEntries = 0;
    for (unsigned code = 0; code < kMapCodes;) {
        unsigned length = bits.read(kCodeLengthFieldBits);
        unsigned run = 1;
        if (length == kCodeLengthEscape) {
            length = bits.read(kCodeLengthFieldBits);
            if (length != kCodeLengthEscape) {
                run = bits.read(kCodeLengthFieldBits) + kCodeLengthRunBias;
            }
        }
        if (length > kMapCodeMaxBits) {
            return fmt::format("code {} is {} bits long, more than {}", code, length, kMapCodeMaxBits);
        }
        if (run > kMapCodes - code) {
            return fmt::format("a run of {} lengths from code {} passes the {} codes", run, code, kMapCodes);
        }
        if (length != 0) {
            tableEntries += run << (kMapCodeMaxBits - length);
        }
        code += run;
    }
    if (tableEntries > kMapCodeTableEntries) {
        return fmt::format("its code lengths fill {} entries of a {}-entry lookup table", tableEntries,
                           kMapCodeTableEntries);
    }
    return std::nullopt;
}

// The library reads an uncompressed hunk wherever its entry points and does
// not notice a read past the end, which would serve stale bytes as sectors.
std::optional<ChdHeaderFault> uncompressedMapFault(ImageFile& file, std::uint64_t mapOffset, std::uint32_t hunkBytes,
                                                   std::uint64_t hunkCount) {
    std::vector<std::uint8_t> map(hunkCount * kUncompressedMapEntryBytes);
    if (!file.read(mapOffset, map)) {
        return fileFault(fmt::format("the map of {} hunks at mapoffset {} runs past the end of the file ({} bytes)",
                                     hunkCount, mapOffset, file.size()));
    }
    for (std::uint64_t hunk = 0; hunk < hunkCount; ++hunk) {
        const std::uint64_t offset = std::uint64_t{loadBig32(&map[hunk * kUncompressedMapEntryBytes])} * hunkBytes;
        if (!file.holds(offset, hunkBytes)) {
            return fileFault(fmt::format("the map places hunk {} at offset {}, past the end of the file ({} bytes)",
                                         hunk, offset, file.size()));
        }
    }
    return std::nullopt;
}

std::optional<ChdHeaderFault> mapFault(ImageFile& file, std::uint64_t mapOffset, bool compressed,
                                       std::uint32_t hunkBytes, std::uint64_t hunkCount) {
    if (!compressed) {
        return uncompressedMapFault(file, mapOffset, hunkBytes, hunkCount);
    }
    std::array<std::uint8_t, kCompressedMapHeaderBytes> mapHeader{};
    if (!file.read(mapOffset, mapHeader)) {
        return fileFault(fmt::format("mapoffset {} lies past the end of the file ({} bytes)", mapOffset, file.size()));
    }
    const std::uint32_t mapBytes = loadBig32(mapHeader.data());
    if (!file.holds(mapOffset + kCompressedMapHeaderBytes, mapBytes)) {
        return fileFault(
            fmt::format("the compressed map's length {} at mapoffset {} runs past the end of the file "
                        "({} bytes)",
                        mapBytes, mapOffset, file.size()));
    }
    std::vector<std::uint8_t> codeLengths(std::min<std::size_t>(mapBytes, kMaxCodeLengthBytes));
    if (!file.read(mapOffset + kCompressedMapHeaderBytes, codeLengths)) {
        return fileFault(fmt::format("the compressed map at mapoffset {} cannot be read", mapOffset));
    }
    if (auto damage = codeLengthDamage(codeLengths)) {
        return fileFault("the hunk map's code table is damaged: " + *damage);
    }
    return std::nullopt;
}

std::optional<ChdHeaderFault> metadataFault(ImageFile& file, std::uint64_t offset) {
    for (unsigned entries = 0; offset != 0; ++entries) {
        if (entries == kMaxMetadataEntries) {
            return fileFault(
                fmt::format("the metadata chain from metaoffset does not end within {} entries", kMaxMetadataEntries));
        }
        std::array<std::uint8_t, kMetadataHeaderBytes> entry{};
        if (!file.read(offset, entry)) {
            return fileFault(fmt::format("metadata entry {} at offset {} lies past the end of the file ({} bytes)",
                                         entries, offset, file.size()));
        }
        const std::uint64_t length = loadChdField(entry.data() + kMetadataLengthField, 3);
        if (!file.holds(offset + kMetadataHeaderBytes, length)) {
            return fileFault(fmt::format("metadata entry {} at offset {} ({} bytes) runs past the end of the file",
                                         entries, offset, length));
        }
        offset = loadBig64(entry.data() + kMetadataNextField);
    }
    return std::nullopt;
}

// The library keeps one decoder state per codec kind, so a list that names a
// codec twice sets that state up twice and frees it twice.
std::optional<ChdHeaderFault> repeatedCodecFault(std::span<const std::uint8_t, kHeaderBytes> header) {
    std::array<std::uint32_t, kChdCodecSlots> codecs{};
    for (std::size_t i = 0; i < kChdCodecSlots; ++i) {
        codecs[i] = loadBig32(&header[kFirstCompressorField + i * kCompressorFieldBytes]);
        const bool listedBefore = std::find(codecs.begin(), codecs.begin() + i, codecs[i]) != codecs.begin() + i;
        if (codecs[i] != 0 && listedBefore) {
            const auto* name =
                reinterpret_cast<const char*>(&header[kFirstCompressorField + i * kCompressorFieldBytes]);
            return fileFault(
                fmt::format("the header lists the codec {} twice", std::string_view(name, kCompressorFieldBytes)));
        }
    }
    return std::nullopt;
}

}  // namespace

std::uint64_t loadChdField(const std::uint8_t* bytes, std::size_t width) {
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < width; ++i) {
        value = value << 8 | bytes[i];
    }
    return value;
}

std::optional<ChdHeaderFault> findChdHeaderFault(const std::string& path) {
    ImageFile file(path);
    if (!file.isOpen()) {
        return fileFault(file.cause());
    }
    std::array<std::uint8_t, kHeaderBytes> header{};
    if (!file.read(0, header)) {
        return fileFault(fmt::format("the file ({} bytes) is shorter than a CHD header", file.size()));
    }
    if (std::memcmp(header.data(), kTag.data(), kTag.size()) != 0) {
        return fileFault(fmt::format("not a CHD image (it does not start with {})", kTag));
    }
    const std::uint32_t version = loadBig32(&header[kVersionField]);
    if (version != kVersion) {
        return fileFault(fmt::format("CHD version {} is not supported (only version {})", version, kVersion));
    }
    const std::uint32_t length = loadBig32(&header[kLengthField]);
    if (length != kHeaderBytes) {
        return fileFault(
            fmt::format("header length {} is not the version {} header's {}", length, kVersion, kHeaderBytes));
    }
    if (auto fault = repeatedCodecFault(header)) {
        return fault;
    }
    const std::uint32_t hunkBytes = loadBig32(&header[kHunkBytesField]);
    const std::uint64_t logicalBytes = loadBig64(&header[kLogicalBytesField]);
    if (auto fault = geometryFaultOf(hunkBytes, loadBig32(&header[kUnitBytesField]), logicalBytes)) {
        return fault;
    }
    const std::uint64_t hunkCount = (logicalBytes + hunkBytes - 1) / hunkBytes;
    const bool compressed = loadBig32(&header[kFirstCompressorField]) != 0;
    if (auto fault = mapFault(file, loadBig64(&header[kMapOffsetField]), compressed, hunkBytes, hunkCount)) {
        return fault;
    }
    const std::uint64_t metaOffset = loadBig64(&header[kMetaOffsetField]);
    if (metaOffset != 0 && !file.holds(metaOffset, kMetadataHeaderBytes)) {
        return fileFault(
            fmt::format("metaoffset {} lies past the end of the file ({} bytes)", metaOffset, file.size()));
    }
    return metadataFault(file, metaOffset);
}

}  // namespace psx::cd
