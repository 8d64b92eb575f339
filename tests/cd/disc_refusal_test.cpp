// Crafted disc images: a damaged CHD header, track geometry the image cannot
// hold, and ISO 9660 directories that loop or claim the whole disc. Each is
// refused with a message naming the cause, never a crash or a stall.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <array>
#include <fstream>

#include "cd/test_discs.h"
#include "psx/cd/Disc.h"
#include "psx/cd/disc_provision.h"
#include "support/files.h"

namespace {

namespace fs = std::filesystem;
using cdtest::Bytes;
using psx::cd::Disc;

struct Patch {
    std::uint64_t offset;
    Bytes bytes;
};

// Returns the low `width` bytes of `value`, most significant first; higher bytes are dropped. For
// example, bigEndian(125, 4) gives 00 00 00 7D.
Bytes bigEndian(std::uint64_t value, unsigned width) {
    Bytes bytes(width);
    for (unsigned i = 0; i < width; ++i) {
        bytes[width - 1 - i] = static_cast<std::uint8_t>(value >> (8 * i));
    }
    return bytes;
}

// Least significant byte first, the order of the little-endian half of an ISO 9660 both-endian
// field. Only that half is patched here.
Bytes littleEndian32(std::uint32_t value) {
    return {Bytes::value_type(value), Bytes::value_type(value >> 8), Bytes::value_type(value >> 16),
            Bytes::value_type(value >> 24)};
}

// Folds `width` bytes starting at `offset` into a value, most significant first. bytes.at() throws
// std::out_of_range rather than reading past the buffer when a header points outside the file.
std::uint64_t readBigEndian(const Bytes& bytes, std::uint64_t offset, unsigned width) {
    std::uint64_t value = 0;
    for (unsigned i = 0; i < width; ++i) {
        value = value << 8 | bytes.at(offset + i);
    }
    return value;
}

// A copy of the image with the patches written over it.
fs::path patchedCopy(const fs::path& image, const std::string& name, const std::vector<Patch>& patches) {
    // The copy is placed under the test discs' root and always ends in .chd. overwrite_existing
    // lets a name be reused, as lookupRefusal does for each case.
    const fs::path out = cdtest::discs().root / (name + ".chd");
    fs::copy_file(image, out, fs::copy_options::overwrite_existing);
    // Opened for both input and output so the copy is not truncated. Patches are written in order,
    // so a later patch overwrites an earlier one at the same bytes.
    std::fstream file(out, std::ios::in | std::ios::out | std::ios::binary);
    for (const Patch& patch : patches) {
        file.seekp(static_cast<std::streamoff>(patch.offset));
        file.write(reinterpret_cast<const char*>(patch.bytes.data()), static_cast<std::streamsize>(patch.bytes.size()));
    }
    return out;
}

// Byte offsets of fields in the CHD version 5 header. The four 4-byte codec slots start at 16, so
// kLastCodec (28) is the fourth slot; unitbytes follows hunkbytes at 60.
constexpr std::uint64_t kHeaderLength = 8;
constexpr std::uint64_t kFirstCodec = 16;
constexpr std::uint64_t kLastCodec = kFirstCodec + 12;
constexpr std::uint64_t kLogicalBytes = 32;
constexpr std::uint64_t kMapOffset = 40;
constexpr std::uint64_t kMetaOffset = 48;
constexpr std::uint64_t kHunkBytes = 56;

struct Refusal {
    fs::path image;
    std::string error;
};

// Each case gets its own log capture and Disc, so messages from one refusal cannot satisfy the
// next. On a mismatch every captured line is printed. isOpen() is checked after the call so a
// refused image leaves nothing half open.
void expectRefused(const std::vector<Refusal>& cases) {
    for (const Refusal& c : cases) {
        cdtest::LogCapture log;
        Disc disc;
        EXPECT_FALSE(disc.openImage(c.image.string())) << c.image;
        EXPECT_TRUE(log.contains(c.error)) << c.error << "\n" << fmt::format("{}", fmt::join(log.lines(), "\n"));
        EXPECT_FALSE(disc.isOpen()) << c.image;
    }
}

TEST(DiscRefusal, AHeaderTheLibraryCannotSafelyOpenIsRefusedNamingTheField) {
    const fs::path data = cdtest::discs().data;
    // The unpatched data disc, read whole. Its size and its map and metadata offsets fix the
    // numbers in the expected messages below.
    const Bytes header = testsupport::readBytes(data);
    const std::uint64_t size = header.size();
    const std::uint64_t mapOffset = readBigEndian(header, kMapOffset, 8);
    const std::uint64_t metaOffset = readBigEndian(header, kMetaOffset, 8);
    const fs::path uncompressed = cdtest::uncompressedCopy(data, "uncompressed");
    const std::uint64_t uncompressedSize = fs::file_size(uncompressed);
    const std::string short60 = (cdtest::discs().root / "short.chd").string();
    // Cuts of 60 and 123 bytes are both shorter than the 124-byte header. The 124-byte cut holds
    // the header alone, so it passes the length check and fails on the mapoffset instead.
    testsupport::writeBytes(short60, Bytes(header.begin(), header.begin() + 60));
    const std::string short123 = (cdtest::discs().root / "short-123.chd").string();
    testsupport::writeBytes(short123, Bytes(header.begin(), header.begin() + 123));
    const std::string headerAlone = (cdtest::discs().root / "header-alone.chd").string();
    testsupport::writeBytes(headerAlone, Bytes(header.begin(), header.begin() + 124));

    auto crafted = [&](const std::string& name, std::vector<Patch> patches) {
        return patchedCopy(data, name, patches).string();
    };
    auto geometry = [](const std::string& path, const std::string& cause) {
        return Refusal{path, "invalid CHD hunk geometry: " + path + ": " + cause};
    };
    auto file = [](const std::string& path, const std::string& cause) {
        return Refusal{path, "failed to open CHD: " + path + ": " + cause};
    };
    const Bytes firstCodec(header.begin() + kFirstCodec, header.begin() + kFirstCodec + 4);
    // Copies the first codec into the second slot (offset 20), and then into the last slot, so a
    // duplicate is caught wherever it sits.
    const std::string twiceCodec = crafted("codec-twice", {{kFirstCodec + 4, firstCodec}});
    const std::string lastCodecTwice = crafted("codec-twice-last", {{kLastCodec, firstCodec}});
    const std::string headerLength = crafted("header-length-125", {{kHeaderLength, bigEndian(125, 4)}});
    // 2448 × 450001 = 1101602448 bytes, exactly one frame over the 450000-frame limit.
    const std::string oneFramePast = crafted("logical-450001", {{kLogicalBytes, bigEndian(2448ull * 450'001, 8)}});
    // Each read the header check makes, one byte past the end of the file.
    const std::uint64_t mapRoom = size - mapOffset - 16;
    const std::uint64_t metaRoom = size - metaOffset - 16;
    // A mapoffset of size − 15 leaves 15 bytes, one short of the 16-byte map header.
    const std::string mapHeaderCut = crafted("map-header-cut", {{kMapOffset, bigEndian(size - 15, 8)}});
    // The map's first four bytes are its compressed length. mapRoom + 1 asks for one byte more
    // than follows the 16-byte map header.
    const std::string mapByteLong = crafted("map-a-byte-long", {{mapOffset, bigEndian(mapRoom + 1, 4)}});
    const std::string metaHeaderCut = crafted("meta-header-cut", {{kMetaOffset, bigEndian(size - 15, 8)}});
    // A metadata entry is a 4-byte tag, a flag byte, a 3-byte length at +5 and an 8-byte next
    // offset at +8. The length is set one byte past what remains after the entry's 16-byte header.
    const std::string metaByteLong = crafted("meta-a-byte-long", {{metaOffset + 5, bigEndian(metaRoom + 1, 3)}});
    // The first entry's next pointer is aimed where a 16-byte entry header cannot fit.
    const std::string nextCut = crafted("meta-next-cut", {{metaOffset + 8, bigEndian(size - 15, 8)}});
    // Byte 1 set in the second position gives 2^48 = 281474976710656, which is not a multiple of
    // 2448.
    const std::string huge = crafted("logical-2e48", {{kLogicalBytes, {0, 1, 0, 0, 0, 0, 0, 0}}});
    const std::string tooManyFrames = crafted("logical-big", {{kLogicalBytes, bigEndian(2448ull * 1'000'000, 8)}});
    const std::string noFrames = crafted("logical-0", {{kLogicalBytes, bigEndian(0, 8)}});
    // 4897 is one byte over two frames (2 × 2448 = 4896).
    const std::string oddHunks = crafted("hunk-4897", {{kHunkBytes, bigEndian(4897, 4)}});
    const std::string unit = crafted("unit-512", {{kHunkBytes + 4, bigEndian(512, 4)}});
    const std::string version = crafted("version-4", {{12, bigEndian(4, 4)}});
    const std::string tag = crafted("tag", {{0, {'N', 'o', 't', 'A', 'C', 'H', 'D', '!'}}});
    const std::string mapPast = crafted("map-past-end", {{kMapOffset, bigEndian(size + 4096, 8)}});
    // 0xFFFFFFF0 is the 4294967280 named in the expected message.
    const std::string mapLength = crafted("map-length", {{mapOffset, bigEndian(0xFFFFFFF0, 4)}});
    const std::string metaPast = crafted("meta-past-end", {{kMetaOffset, bigEndian(size, 8)}});
    // The first entry's next pointer points back at itself. Only the 256-entry bound ends the
    // walk.
    const std::string metaLoop = crafted("meta-loop", {{metaOffset + 8, bigEndian(metaOffset, 8)}});
    const std::string uncompressedMap =
        patchedCopy(uncompressed, "uncompressed-map", {{kMapOffset, bigEndian(uncompressedSize - 8, 8)}}).string();
    const std::uint64_t uncompressedMapOffset = readBigEndian(testsupport::readBytes(uncompressed), kMapOffset, 8);
    // Uncompressed map entries are 4 bytes each, so hunk 7's entry sits at +28. Its value is
    // multiplied by the 4896-byte hunk size, giving the offset in the expected message.
    const std::string lostHunk =
        patchedCopy(uncompressed, "lost-hunk", {{uncompressedMapOffset + 7 * 4, bigEndian(0x00FFFFFF, 4)}}).string();
    // Each message below is the suffix after "failed to open CHD: <path>: " or "invalid CHD hunk
    // geometry: <path>: ". The nonexistent path expects the operating system's own error text.
    expectRefused({
        file("/nonexistent/disc.chd", "No such file or directory"),
        file(short60, "the file (60 bytes) is shorter than a CHD header"),
        file(short123, "the file (123 bytes) is shorter than a CHD header"),
        file(headerAlone, fmt::format("mapoffset {} lies past the end of the file (124 bytes)", mapOffset)),
        file(tag, "not a CHD image (it does not start with MComprHD)"),
        file(version, "CHD version 4 is not supported (only version 5)"),
        file(headerLength, "header length 125 is not the version 5 header's 124"),
        file(twiceCodec, "the header lists the codec " + std::string(firstCodec.begin(), firstCodec.end()) + " twice"),
        file(lastCodecTwice,
             "the header lists the codec " + std::string(firstCodec.begin(), firstCodec.end()) + " twice"),
        geometry(huge, "logicalbytes 281474976710656 is not a whole number of 2448-byte frames"),
        geometry(tooManyFrames, "logicalbytes 2448000000 holds 1000000 frames, more than a CD's 450000"),
        geometry(oneFramePast, "logicalbytes 1101602448 holds 450001 frames, more than a CD's 450000"),
        geometry(noFrames, "logicalbytes is 0: the image holds no frames"),
        geometry(oddHunks, "hunkbytes 4897 is not a whole number of 2448-byte frames from 2448 to 1048576 bytes"),
        geometry(unit, "unitbytes 512 is not the CD frame size 2448"),
        file(mapPast, fmt::format("mapoffset {} lies past the end of the file ({} bytes)", size + 4096, size)),
        file(mapHeaderCut, fmt::format("mapoffset {} lies past the end of the file ({} bytes)", size - 15, size)),
        file(mapByteLong, fmt::format("the compressed map's length {} at mapoffset {} runs past the end of the file "
                                      "({} bytes)",
                                      mapRoom + 1, mapOffset, size)),
        file(mapLength, fmt::format("the compressed map's length 4294967280 at mapoffset {} runs past the end of the "
                                    "file ({} bytes)",
                                    mapOffset, size)),
        file(uncompressedMap, "the map of 200 hunks at mapoffset"),
        file(lostHunk, fmt::format("the map places hunk 7 at offset {}, past the end of the file ({} bytes)",
                                   0x00FFFFFFull * 4896, uncompressedSize)),
        file(metaPast, fmt::format("metaoffset {} lies past the end of the file ({} bytes)", size, size)),
        file(metaHeaderCut, fmt::format("metaoffset {} lies past the end of the file ({} bytes)", size - 15, size)),
        file(metaByteLong, fmt::format("metadata entry 0 at offset {} ({} bytes) runs past the end of the file",
                                       metaOffset, metaRoom + 1)),
        file(nextCut,
             fmt::format("metadata entry 1 at offset {} lies past the end of the file ({} bytes)", size - 15, size)),
        file(metaLoop, "the metadata chain from metaoffset does not end within 256 entries"),
    });
}

// The data disc with its metadata chain made `entries` long by empty entries
// of a tag nothing asks for, appended at the end of the file.
fs::path withMetadataChain(const std::string& name, unsigned entries) {
    // Walks the disc's existing metadata chain to its last entry, counting entries. That entry is
    // then relinked to a run of 16-byte filler entries appended at the end of the file.
    Bytes bytes = testsupport::readBytes(cdtest::discs().data);
    std::uint64_t last = readBigEndian(bytes, kMetaOffset, 8);
    unsigned count = 1;
    for (std::uint64_t next = 0; (next = readBigEndian(bytes, last + 8, 8)) != 0; last = next) {
        ++count;
    }
    // The disc's own chain must already be shorter than `entries`, or nothing would be appended
    // and the chain length would not be what the test names.
    EXPECT_LT(count, entries);
    std::uint64_t appended = bytes.size();
    const Bytes link = bigEndian(appended, 8);
    // The last existing entry's next pointer now leads to the old end of the file, where the first
    // filler entry goes.
    std::copy(link.begin(), link.end(), bytes.begin() + static_cast<std::ptrdiff_t>(last + 8));
    // Each filler is tag XTRA, a zero flag byte and zero length, then a next pointer to the
    // following filler, or 0 on the last. Example: a 1000-byte file with one entry and entries = 3
    // links to 1000; the filler at 1000 points to 1016, and the filler at 1016 ends the chain.
    for (; count < entries; ++count, appended += 16) {
        const Bytes next = bigEndian(count + 1 < entries ? appended + 16 : 0, 8);
        bytes.insert(bytes.end(), {'X', 'T', 'R', 'A', 0, 0, 0, 0});
        bytes.insert(bytes.end(), next.begin(), next.end());
    }
    const fs::path out = cdtest::discs().root / (name + ".chd");
    testsupport::writeBytes(out, bytes);
    return out;
}

TEST(DiscRefusal, AMetadataChainOf256EntriesOpensAndOneOf257IsRefused) {
    Disc disc;
    // 256 entries is the largest chain accepted, so this must open; 257 must fail with the loop
    // message.
    EXPECT_TRUE(disc.openImage(withMetadataChain("chain-256", 256).string()));
    const fs::path longer = withMetadataChain("chain-257", 257);
    expectRefused({{longer, "failed to open CHD: " + longer.string() +
                                ": the metadata chain from metaoffset does not end within 256 entries"}});
}

// The compressed map's code lengths follow its 16-byte header as 4-bit
// fields (1 escapes to a one-bit length or a run). Lengths that over-fill the
// decoder's 256-entry table made the library write past it, so each damaged
// table is refused before the library sees the file.
TEST(DiscRefusal, AHunkMapWhoseCodeTableIsDamagedIsRefusedBeforeTheLibraryOpensIt) {
    const fs::path data = cdtest::discs().data;
    // The code-length fields begin right after the map's 16-byte header.
    const std::uint64_t codeLengths = readBigEndian(testsupport::readBytes(data), kMapOffset, 8) + 16;
    struct Case {
        const char* name;
        Bytes fields;
        std::string damage;
    };
    const std::vector<Case> cases = {
        {"length-9", {0x90}, "code 0 is 9 bits long, more than 8"},
        {"length-15-late", {0x22, 0x2F}, "code 3 is 15 bits long, more than 8"},
        {"run-past-16", {0x12, 0xF0}, "a run of 18 lengths from code 0 passes the 16 codes"},
        {"run-past-16-late", {0x44, 0x12, 0xC0}, "a run of 15 lengths from code 2 passes the 16 codes"},
        // Three one-bit codes, then a run of 13 unused: the library's own
        // check never looks at the one-bit level.
        {"three-1-bit",
         {0x11, 0x11, 0x11, 0x10, 0xA0},
         "its code lengths fill 384 entries of a 256-entry lookup table"},
        {"fuzz-4-2", Bytes(8, 0x42), "its code lengths fill 640 entries of a 256-entry lookup table"},
    };
    std::vector<Refusal> refusals;
    for (const Case& c : cases) {
        // Each case writes its nibble fields over the start of the code lengths in its own copy.
        const fs::path image = patchedCopy(data, c.name, {{codeLengths, c.fields}});
        refusals.push_back(
            {image, "failed to open CHD: " + image.string() + ": the hunk map's code table is damaged: " + c.damage});
    }
    // The fuzzer's image: a map of 19 bytes, the code lengths 4, 2, 4, 2, ...
    Bytes fuzzed(0x3C9);
    const Bytes header = {'M', 'C', 'o', 'm', 'p', 'r', 'H',  'D',  0,   0,   0,    0x7C, 0, 0, 0,    5,
                          'c', 'd', 'l', 'z', 'c', 'd', 'z',  'l',  'c', 'd', 'f',  'l',  0, 0, 0,    0,
                          0,   0,   0,   0,   0,   1,   0x0B, 0xC0, 0,   0,   0,    0,    0, 0, 0x03, 0xA6,
                          0,   0,   0,   0,   0,   0,   0,    0x7C, 0,   0,   0x4C, 0x80, 0, 0, 0x09, 0x90};
    const Bytes map = {0, 0, 0, 0x13, 0, 0, 0, 0, 0, 0xE5, 0x2E, 0xBB, 0x09, 0, 0, 0x42};
    // The 64-byte header goes at the start. The 16-byte map header goes at 0x3A6, and its code
    // lengths follow at 0x3B6 = 0x3A6 + 16.
    std::copy(header.begin(), header.end(), fuzzed.begin());
    std::copy(map.begin(), map.end(), fuzzed.begin() + 0x3A6);
    std::fill_n(fuzzed.begin() + 0x3B6, 13, 0x42);
    const std::string fuzzPath = (cdtest::discs().root / "fuzz-map.chd").string();
    testsupport::writeBytes(fuzzPath, fuzzed);
    refusals.push_back({fuzzPath, "failed to open CHD: " + fuzzPath +
                                      ": the hunk map's code table is damaged: its code lengths fill 640 entries of a "
                                      "256-entry lookup table"});
    expectRefused(refusals);
}

TEST(DiscRefusal, TrackGeometryTheImageCannotHoldIsRefusedAtOpen) {
    const fs::path data = cdtest::discs().data;
    // withTrackMetadata gives a copy of the disc whose track metadata is the given tag string. The
    // expected message quotes that string and adds the cause in parentheses.
    auto track = [&](const std::string& name, const std::string& tags, const std::string& cause) {
        return Refusal{cdtest::withTrackMetadata(data, name, tags.c_str()),
                       "invalid or unsupported CHD track metadata 0: " + tags + " (" + cause + ")"};
    };
    expectRefused({
        track("track-2-first",
              "TRACK:2 TYPE:MODE2_RAW SUBTYPE:NONE FRAMES:400 PREGAP:0 PGTYPE:MODE1 PGSUB:NONE POSTGAP:0",
              "track 2 where track 1 was due"),
        track("frames-past-hunks",
              "TRACK:1 TYPE:MODE2_RAW SUBTYPE:NONE FRAMES:4000 PREGAP:0 PGTYPE:MODE1 PGSUB:NONE POSTGAP:0",
              "its frames end at frame 4000, past the image's 400 frames"),
        track("past-99-59-74",
              "TRACK:1 TYPE:MODE2_RAW SUBTYPE:NONE FRAMES:400 PREGAP:0 PGTYPE:MODE1 PGSUB:NONE POSTGAP:449500",
              "it ends at LBA 449900, past 99:59:74"),
    });
}

// ---- ISO 9660 directories, crafted in an uncompressed copy ----

// The image library reads a CD codec's block as far as the sector-data length
// stored in it says, past the block and its own buffer when a crafted block
// claims more than it holds. Such a hunk reads as failed, naming why, and the
// hunks around it still read. The block's own header counts: a length that
// fills the rest of the block exactly is no over-read, one byte more is.
TEST(DiscRefusal, AHunkWhoseBlockClaimsMoreDataThanItHoldsIsNotDecoded) {
    const fs::path data = cdtest::discs().data;
    chd_file* handle = nullptr;
    // The library is opened directly to read the raw hunk map, which Disc does not expose.
    ASSERT_EQ(chd_open(data.c_str(), CHD_OPEN_READ, nullptr, &handle), CHDERR_NONE);
    const chd_header* header = chd_get_header(handle);
    // 12-byte map entries are what the offsets below assume: a codec byte, a 3-byte length at 1
    // and a 6-byte offset at 4.
    ASSERT_EQ(header->mapentrybytes, 12u);
    // The search starts at hunk 1 so that hunk * 2 - 1, the last frame of the previous hunk,
    // exists.
    std::uint32_t hunk = 1;
    for (; hunk < header->totalhunks; ++hunk) {
        // A codec byte below 4 indexes one of the header's four compressors. The loop stops at the
        // first hunk stored by CD LZMA or CD zlib.
        const std::uint8_t codec = header->rawmap[hunk * 12];
        if (codec < 4 &&
            (header->compression[codec] == CHD_CODEC_CD_LZMA || header->compression[codec] == CHD_CODEC_CD_ZLIB)) {
            break;
        }
    }
    ASSERT_LT(hunk, header->totalhunks) << "no hunk of the test disc is stored by a CD codec with a data length";
    const Bytes entry(header->rawmap + hunk * 12, header->rawmap + hunk * 12 + 12);
    chd_close(handle);
    const std::uint64_t blockBytes = readBigEndian(entry, 1, 3);
    const std::uint64_t blockOffset = readBigEndian(entry, 4, 6);
    // Two frames a hunk: one byte of error-correction flags, then the two-byte length.
    constexpr std::uint64_t kBlockHeaderBytes = 3;
    struct Case {
        const char* name;
        std::uint64_t claimed;
        bool refused;
    };
    const Case cases[] = {
        {"base-past-block", 0xFFFF, true},
        {"base-one-past-block", blockBytes - kBlockHeaderBytes + 1, true},
        {"base-filling-block", blockBytes - kBlockHeaderBytes, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The two length bytes follow the block's one flag byte. Example: with blockBytes = 1000,
        // 997 fills the block exactly and 998 is one byte over.
        const fs::path image = patchedCopy(data, c.name, {{blockOffset + 1, bigEndian(c.claimed, 2)}});
        cdtest::LogCapture log;
        Disc disc;
        ASSERT_TRUE(disc.openImage(image.string()));
        std::array<std::uint8_t, Disc::kFrameBytes> raw{};
        // A hunk holds two frames, so frame hunk * 2 is the crafted hunk's first frame. The frames
        // just before and just after it lie in neighbouring hunks, which must still read.
        const bool read = disc.readRaw(hunk * 2, raw.data(), raw.size());
        EXPECT_TRUE(disc.readRaw(hunk * 2 - 1, raw.data(), raw.size()));
        EXPECT_TRUE(disc.readRaw(hunk * 2 + 2, raw.data(), raw.size()));
        const std::string refusal =
            fmt::format("hunk {} of {} is not decoded: its block claims {} bytes of sector data but holds {} bytes",
                        hunk, image.string(), c.claimed, blockBytes);
        EXPECT_EQ(log.contains(refusal), c.refused) << fmt::format("{}", fmt::join(log.lines(), "\n"));
        // When the claim fits, only the absence of the refusal message is checked, not the result
        // of the read.
        if (c.refused) {
            EXPECT_FALSE(read);
        }
    }
}

// Where the image stores the user data of a sector of its single data track:
// an uncompressed image's map holds each hunk's offset in hunks.
std::uint64_t userDataOffset(const Bytes& image, std::uint32_t lba) {
    // Example: with two frames per hunk, LBA 16 reads map entry 8 and takes frame 0 of that hunk.
    // The 24 skips the raw Mode 2 sector's 12-byte sync, 4-byte header and 8-byte subheader.
    const std::uint64_t mapOffset = readBigEndian(image, kMapOffset, 8);
    const std::uint64_t hunkBytes = readBigEndian(image, kHunkBytes, 4);
    const std::uint64_t framesPerHunk = hunkBytes / Disc::kFrameBytes;
    const std::uint64_t hunk = readBigEndian(image, mapOffset + lba / framesPerHunk * 4, 4);
    return hunk * hunkBytes + lba % framesPerHunk * Disc::kFrameBytes + 24;
}

// The offset of the named record in the directory sector at `at`.
std::uint64_t recordOffset(const Bytes& image, std::uint64_t at, std::string_view name) {
    // Steps from record to record by each record's length byte and stops at a zero length. The
    // name length is at byte 32 and the name at 33, as in an ISO 9660 directory record.
    for (std::uint64_t record = at; image.at(record) != 0; record += image[record]) {
        const std::string_view recordName(reinterpret_cast<const char*>(&image[record + 33]), image[record + 32]);
        // A prefix match, so a name such as SYSTEM.CNF also matches a stored name with a version
        // suffix after it.
        if (recordName.starts_with(name)) {
            return record;
        }
    }
    // A non-fatal failure that returns the sector start, so the test goes on and reports its
    // remaining mismatches.
    ADD_FAILURE() << name << " is not in the directory";
    return at;
}

// Each test gets a fresh uncompressed copy of the disc. SetUp locates the primary volume
// descriptor and the root directory's bytes in it.
class CraftedIso : public testing::Test {
protected:
    void SetUp() override {
        image_ = cdtest::uncompressedCopy(cdtest::discs().data, "iso");
        bytes_ = testsupport::readBytes(image_);
        // Sector 16 is where ISO 9660 places the primary volume descriptor, whose identifier CD001
        // follows its type byte.
        pvd_ = userDataOffset(bytes_, 16);
        ASSERT_EQ(std::string_view(reinterpret_cast<const char*>(&bytes_[pvd_ + 1]), 5), "CD001");
        // The root directory record sits at descriptor offset 156, and its little-endian extent
        // LBA at +2. Only the low two bytes are read.
        rootLba_ = bytes_[pvd_ + 158] | bytes_[pvd_ + 159] << 8;
        root_ = userDataOffset(bytes_, rootLba_);
    }

    // Each call rewrites crafted-iso.chd with the given patches. findFile and readDiscFile must
    // both refuse, and with the same message, so a whole-file read reports the lookup's cause
    // unchanged.
    std::string lookupRefusal(const std::vector<Patch>& patches, const char* path) {
        Disc disc;
        EXPECT_TRUE(disc.openImage(patchedCopy(image_, "crafted-iso", patches).string()));
        std::string refusal;
        EXPECT_FALSE(disc.findFile(path, refusal)) << path;
        std::vector<std::uint8_t> bytes;
        std::string readRefusal;
        EXPECT_FALSE(psx::cd::readDiscFile(disc, path, bytes, readRefusal)) << path;
        EXPECT_EQ(readRefusal, refusal) << path;
        return refusal;
    }

    fs::path image_;
    Bytes bytes_;
    std::uint64_t pvd_ = 0;
    std::uint32_t rootLba_ = 0;
    std::uint64_t root_ = 0;
};

TEST_F(CraftedIso, LookupsRefuseLoopsHugeExtentsAndExtentsOffTheTrackNamingWhy) {
    // Offset of the root directory record inside the descriptor. +2 is its extent LBA and +10 its
    // data length.
    const std::uint64_t pvdRoot = pvd_ + 156;
    const std::uint64_t data = recordOffset(bytes_, root_, "DATA");
    const std::uint64_t systemCnf = recordOffset(bytes_, root_, "SYSTEM.CNF");
    struct Case {
        std::vector<Patch> patches;
        const char* path;
        std::string refusal;
    };
    const std::vector<Case> cases = {
        {{}, "NOPE.BIN", "'NOPE.BIN' is not in the root directory"},
        {{}, "DATA/NOPE.BIN", "'NOPE.BIN' is not in directory 'DATA'"},
        {{}, "A/B/C/D/E/F/G/H/SYSTEM.CNF", "the path is more than 8 levels deep"},
        {{{pvd_, {0}}}, "SYSTEM.CNF", "sector 16 is not a primary volume descriptor"},
        {{{pvdRoot + 10, littleEndian32(0xFFFFFFFF)}},
         "SYSTEM.CNF",
         "the root directory claims 4294967295 bytes, more than 32 sectors"},
        {{{pvdRoot + 2, littleEndian32(400)}},
         "SYSTEM.CNF",
         "the root directory at LBA 400 (2048 bytes) lies outside its track"},
        {{{data + 2, littleEndian32(rootLba_)}},
         "DATA/LEVEL1.BIN",
         fmt::format("directory 'DATA' leads back to LBA {}, a directory already searched", rootLba_)},
        {{{systemCnf + 2, littleEndian32(0xFFFFFF00)}},
         "SYSTEM.CNF",
         "'SYSTEM.CNF' at LBA 4294967040 (40 bytes) lies outside its track"},
        {{{systemCnf + 2, littleEndian32(399)}, {systemCnf + 10, littleEndian32(2049)}},
         "SYSTEM.CNF",
         "'SYSTEM.CNF' at LBA 399 (2049 bytes) lies outside its track"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(lookupRefusal(c.patches, c.path), c.refusal) << c.path;
    }
}

TEST_F(CraftedIso, AWholeFileReadNamesWhyItWasRefused) {
    Disc disc;
    ASSERT_TRUE(disc.openImage(image_.string()));
    struct Case {
        const char* path;
        std::string refusal;
    };
    // A null path and a 0-byte file are both refused. The buffer starts with three bytes so the
    // test can check that a refusal leaves it empty. 2097152 bytes is 2 MiB.
    for (const Case& c :
         {Case{nullptr, "no path was given"},
          Case{"EMPTY.BIN",
               "EMPTY.BIN is 0 bytes; a whole-file read takes 1 to 2097152 bytes (the size of main RAM)"}}) {
        std::vector<std::uint8_t> bytes(3, 1);
        std::string refusal;
        EXPECT_FALSE(psx::cd::readDiscFile(disc, c.path, bytes, refusal));
        EXPECT_EQ(refusal, c.refusal);
        EXPECT_TRUE(bytes.empty());
    }
}

}  // namespace
