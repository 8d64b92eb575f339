/*
 * Exercises BlobWriter and BlobReader. Fixed-width values are little-endian. Blobs carry a 4-byte
 * byte-length prefix, and arrays a 4-byte prefix that must equal the destination's byte size. Raw
 * bytes and plain structs are also covered. A read that runs short puts the reader in a failed
 * state, leaves the destination untouched and makes later reads return zero or empty. decoded
 * reports the section name, its size and the bytes consumed. expectLayout compares a leading
 * layout byte with the expected one.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <vector>

#include "psx/platform/BlobReader.h"
#include "psx/platform/BlobWriter.h"

namespace {

using psx::platform::BlobReader;
using psx::platform::BlobWriter;
using Bytes = std::vector<std::uint8_t>;

TEST(BlobWriter, FixedWidthValuesAreLittleEndian) {
    BlobWriter w;
    w.u16(0x1234);
    w.u32(0x11223344);
    w.u64(1);
    w.i8(-1);
    w.i32(-2);
    w.boolean(true);
    w.boolean(false);
    // u16 gives 34 12, u32 gives 44 33 22 11, u64 1 is one byte 1 then seven zeros, i8 -1 is FF,
    // i32 -2 is FE FF FF FF, and the booleans are 1 and 0. take hands back the bytes and leaves
    // the writer empty.
    EXPECT_EQ(w.take(),
              (Bytes{0x34, 0x12, 0x44, 0x33, 0x22, 0x11, 1, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFE, 0xFF, 0xFF, 0xFF, 1, 0}));
    EXPECT_TRUE(w.take().empty());
}

TEST(BlobCodec, RoundTripsEveryKind) {
    struct Record {
        std::uint32_t a;
        std::uint16_t b;
    };
    const std::array<std::uint32_t, 3> words = {7, 8, 9};
    const Bytes payload = {1, 2, 3};

    BlobWriter w;
    w.u8(4);
    w.i64(-5);
    w.bytes(payload);
    w.blob(payload);
    w.array(std::span<const std::uint32_t>(words));
    w.value(Record{0xCAFEF00D, 0xBEEF});
    const Bytes image = w.take();

    BlobReader r(image);
    std::string error;
    // The u8(4) written first is the layout byte, so expectLayout consumes it before the other
    // reads.
    ASSERT_TRUE(r.expectLayout("cdc", 4, error));
    EXPECT_EQ(r.i64(), -5);
    std::array<std::uint8_t, 3> raw{};
    r.bytes(raw);
    EXPECT_EQ(Bytes(raw.begin(), raw.end()), payload);
    EXPECT_EQ(r.blob(), payload);
    std::array<std::uint32_t, 3> readWords{};
    // The three words were written after a 12-byte prefix, matching this 3-word destination.
    r.array(std::span<std::uint32_t>(readWords));
    EXPECT_EQ(readWords, words);
    const Record record = r.value<Record>();
    EXPECT_EQ(record.a, 0xCAFEF00Du);
    EXPECT_EQ(record.b, 0xBEEF);
    // Every byte has been consumed without a failure, so decoded succeeds.
    EXPECT_TRUE(r.decoded("cdc", error));
}

TEST(BlobCodec, EmptyBlobIsFourZeroBytes) {
    BlobWriter w;
    w.blob({});
    const Bytes image = w.take();
    // The blob is only its zero length prefix.
    EXPECT_EQ(image, (Bytes{0, 0, 0, 0}));
    BlobReader r(image);
    EXPECT_TRUE(r.blob().empty());
    EXPECT_TRUE(r.ok());
}

TEST(BlobReader, ShortValueKeepsPresentBytesAndStaysFailed) {
    const Bytes image = {0xAA, 0xBB, 0xCC};
    BlobReader r(image);
    // The three present bytes are kept in their little-endian places and the missing top byte
    // reads as 0. The reader is still failed, and the error reports 3 consumed.
    EXPECT_EQ(r.u32(), 0xCCBBAAu);
    EXPECT_FALSE(r.ok());
    EXPECT_EQ(r.u8(), 0);
    EXPECT_TRUE(r.blob().empty());
    std::string error;
    EXPECT_FALSE(r.decoded("spu", error));
    EXPECT_EQ(error, "the spu section is 3 bytes and did not decode (3 consumed)");
}

// Truncated inputs: each read that runs off the end fails without touching
// the caller's buffer or anything past the input.
TEST(BlobReader, TruncatedReadsFailWithoutReadingPastTheEnd) {
    // The blob claims 100 bytes and two follow.
    const Bytes truncatedBlob = {100, 0, 0, 0, 1, 2};
    BlobReader blobs(truncatedBlob);
    EXPECT_TRUE(blobs.blob().empty());
    EXPECT_FALSE(blobs.ok());

    const Bytes three = {1, 2, 3};
    BlobReader raw(three);
    std::array<std::uint8_t, 4> out = {9, 9, 9, 9};
    raw.bytes(out);
    EXPECT_FALSE(raw.ok());
    EXPECT_EQ(out, (std::array<std::uint8_t, 4>{9, 9, 9, 9}));

    // The prefix matches a 4-word destination (16 bytes), but only 4 bytes follow, so the read
    // fails after consuming the prefix.
    const Bytes truncatedArray = {16, 0, 0, 0, 1, 0, 0, 0};
    BlobReader arrays(truncatedArray);
    std::array<std::uint32_t, 4> words = {5, 5, 5, 5};
    arrays.array(std::span<std::uint32_t>(words));
    EXPECT_FALSE(arrays.ok());
    EXPECT_EQ(words, (std::array<std::uint32_t, 4>{5, 5, 5, 5}));
    std::string error;
    EXPECT_FALSE(arrays.decoded("kit.spu", error));
    EXPECT_EQ(error, "the kit.spu section is 8 bytes and did not decode (4 consumed)");
}

TEST(BlobReader, ArrayCountMustMatchExactly) {
    BlobWriter w;
    // A 12-byte prefix with a 16-byte destination fails even though 16 bytes follow.
    w.u32(12);
    for (int i = 0; i < 4; ++i) {
        w.u32(1);
    }
    const Bytes image = w.take();
    BlobReader r(image);
    std::array<std::uint32_t, 4> words = {5, 5, 5, 5};
    r.array(std::span<std::uint32_t>(words));
    EXPECT_FALSE(r.ok());
    EXPECT_EQ(words, (std::array<std::uint32_t, 4>{5, 5, 5, 5}));
}

TEST(BlobReader, LayoutErrors) {
    std::string error;
    const Bytes layout3 = {3};
    BlobReader mismatch(layout3);
    EXPECT_FALSE(mismatch.expectLayout("cdc", 4, error));
    EXPECT_EQ(error, "cdc section layout 3, this build writes 4");
    // A layout mismatch is reported through error but does not fail the reader.
    EXPECT_TRUE(mismatch.ok());

    BlobReader empty({});
    // Empty input reads layout 0 and fails, since no byte was present.
    EXPECT_FALSE(empty.expectLayout("cdc", 4, error));
    EXPECT_EQ(error, "cdc section layout 0, this build writes 4");
    EXPECT_FALSE(empty.ok());
    EXPECT_FALSE(empty.decoded("cdc", error));
    EXPECT_EQ(error, "the cdc section is 0 bytes and did not decode (0 consumed)");
}

// A flag byte other than 0 or 1 is refused as the kit's state reader
// refuses it, and the section's error says which byte it was.
TEST(BlobReader, FlagBytesAreZeroOrOne) {
    const Bytes image = {0, 1, 2, 1};
    BlobReader r(image);
    EXPECT_FALSE(r.boolean());
    EXPECT_TRUE(r.boolean());
    EXPECT_TRUE(r.ok());
    // The third byte is 2, so this read fails, and the error names its offset.
    EXPECT_FALSE(r.boolean());
    EXPECT_FALSE(r.ok());
    EXPECT_FALSE(r.boolean()) << "a failed reader reads nothing more";
    std::string error;
    EXPECT_FALSE(r.decoded("pad", error));
    EXPECT_EQ(error, "the pad section did not decode: the flag byte at offset 2 is neither 0 nor 1");
}

TEST(BlobReader, LeftoverBytesStillDecode) {
    const Bytes image = {1, 2, 3};
    BlobReader r(image);
    // One byte of three consumed. Unread trailing bytes still count as decoded, and error is left
    // empty.
    r.u8();
    std::string error;
    EXPECT_TRUE(r.decoded("gpu", error));
    EXPECT_TRUE(error.empty());
}

}  // namespace
