/*
 * Tests that a FrameRecord saves to a fixed byte layout, loads back from it, and that load and
 * validate reject damaged input. The saved and loads helpers wrap BlobWriter and BlobReader.
 * everyKind builds one record holding each entry kind, a CLUT and an upload pool, a slot start, a
 * chain run and a table exit, and the round-trip and damage tests start from it. The damage cases
 * patch layout offsets directly (entry count at 30, entries or the CLUT pool count from 34), so
 * any change to the field order must update those offsets. Every failing load or validate is
 * expected to leave the record emptied, not half filled.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "keplin/little_endian.h"
#include "psx/present/record/FrameRecord.h"
#include "support/record_entries.h"

namespace {

using namespace psx::present;
using namespace testsupport;
using psx::platform::BlobReader;
using psx::platform::BlobWriter;

// Serialises the record into a fresh writer and returns its whole buffer; every size and byte
// comparison below goes through this.
std::vector<std::uint8_t> saved(const FrameRecord& record) {
    BlobWriter writer;
    record.save(writer);
    return writer.take();
}

// Loads from the first byte; bytes the record does not consume are not checked here, unlike the
// test that reads them afterwards.
bool loads(const std::vector<std::uint8_t>& bytes, FrameRecord& record, std::string& error) {
    BlobReader reader(bytes);
    return record.load(reader, error);
}

// One entry of each kind, pools and every mark, with values that tell the
// fields apart.
FrameRecord everyKind() {
    FrameRecord record;
    // Each byte of this number has a different value, so a swapped or shifted byte shows up in the
    // round-trip check.
    record.reset(0x1122334455667788, true);
    record.drawEntryField = 0xABCD;
    record.windows = {{-3, 4}, {5, -6}};
    // The slot start keeps the draw state given here and a walk flag of false; the round-trip test
    // checks both.
    record.beginSlot({3, 0x10203}, false, {.drawAreaX1 = 319, .undrawnRowParity = 1});
    // Every entry appended until endChain belongs to this chain run, so the run ends at 5 after
    // the five appends below.
    record.beginChain(0x80012340, {.offsetX = 7, .setMask = true});

    DrawPrimitive primitive = sprite(12, 34, 16, 8);
    primitive.textured = true;
    primitive.flipV = true;
    primitive.uiLayer = true;
    // Distinct values in each vertex field, a negative zero sort key and a large depth check that
    // floats come back with their sign and value.
    primitive.vertices[0] = {.x = 12,
                             .y = 34,
                             .r = 1,
                             .g = 2,
                             .b = 3,
                             .u = 4,
                             .v = 5,
                             .subX = 0.25f,
                             .subY = -1.5f,
                             .depth = 1e9f,
                             .sort = -0.0f,
                             .tag = 0xDEADBEEF};
    // appendClut returns the pool offset where the 16 entries start; the primitive refers to its
    // palette only through that offset.
    primitive.clut = record.appendClut(std::vector<std::uint16_t>(16, 0x8001));
    primitive.clutAttribute = 0x7FC1;
    primitive.state.textureDepth = psx::present::TextureDepth::bits4;
    primitive.state.checkMask = true;
    primitive.commandAddress = 0x80100000;
    primitive.packetAddress = 0x800FFFFC;
    primitive.placingSite = 0x80044440;
    primitive.slot = OtSlot{3, 17};
    primitive.owner = 42;
    primitive.opcode = 0x65;
    // outlineFont is optional; setting it exercises the flag-then-value encoding that the
    // canonical-bytes test damages.
    primitive.outlineFont = 2;
    record.append(primitive);
    record.append(VramFill{16, 32, 48, 8, 0x1234, 0});
    VramCopy copied = copy();
    copied.checkMask = true;
    copied.dstSubX = 0.5f;
    copied.slot = OtSlot{1, 2};
    record.append(copied);
    // The entry covers 3 x 1 = 3 pixels, the same count as the pixel row passed to the pool.
    record.appendUpload({.x = 100, .y = 200, .width = 3, .height = 1, .setMask = true, .sourceAddress = 0x80001000},
                        {{7, 8, 9}});
    record.append(ReadBackTexture{1, 2, 3, 4, 5, 6, 7, 8, TextureDepth::bits15, {9, 10, 11, 12}});
    record.endChain();
    record.exitTable(3, {.blendMode = 2});
    return record;
}

TEST(FrameRecordFormat, AnEmptyRecordIs62BytesAndAPrimitiveAdds247) {
    FrameRecord empty;
    empty.reset(9, true);
    // The header, the empty counts and the empty pools of a record come to 62 bytes.
    EXPECT_EQ(saved(empty).size(), 62u);

    // A primitive adds 247 bytes whatever its vertexCount from 1 to 4, so all four vertex slots
    // are written even when unused.
    for (int vertexCount = 1; vertexCount <= 4; ++vertexCount) {
        FrameRecord one = empty;
        DrawPrimitive primitive = triangle();
        primitive.vertexCount = vertexCount;
        one.append(primitive);
        EXPECT_EQ(saved(one).size(), 62u + 247u) << vertexCount << " vertices";
    }
}

TEST(FrameRecordFormat, EveryFieldRoundTrips) {
    const FrameRecord original = everyKind();
    const std::vector<std::uint8_t> bytes = saved(original);

    FrameRecord loaded;
    std::string error;
    ASSERT_TRUE(loads(bytes, loaded, error)) << error;
    // Saving the loaded record must give identical bytes; the field checks below then catch a
    // field that is saved and loaded in the same wrong place.
    EXPECT_EQ(saved(loaded), bytes);

    EXPECT_EQ(loaded.number, 0x1122334455667788u);
    EXPECT_EQ(loaded.drawEntryField, 0xABCDu);
    EXPECT_EQ(loaded.windows, original.windows);
    const auto& primitive = std::get<DrawPrimitive>(loaded.entries.at(0));
    EXPECT_EQ(primitive.vertices[0].subY, -1.5f);
    // -0.0f equals 0.0f under ==, so only the sign bit shows whether the negative zero survived.
    EXPECT_TRUE(std::signbit(primitive.vertices[0].sort));
    EXPECT_EQ(primitive.vertices[0].tag, 0xDEADBEEFu);
    EXPECT_EQ(primitive.outlineFont, std::optional<std::uint8_t>(2));
    EXPECT_EQ(primitive.slot, (OtSlot{3, 17}));
    EXPECT_TRUE(primitive.state.checkMask);
    EXPECT_EQ(std::get<VramFill>(loaded.entries.at(1)).undrawnRowParity, 0);
    EXPECT_EQ(std::get<ReadBackTexture>(loaded.entries.at(4)).flags[3], 12);
    EXPECT_EQ(loaded.slotStarts.at(0).state, original.slotStarts.at(0).state);
    EXPECT_FALSE(loaded.slotStarts.at(0).defaultWalk);
    // Five entries were appended inside the chain, so its end index is 5.
    EXPECT_EQ(loaded.chainRuns.at(0).end, 5u);
    EXPECT_EQ(loaded.tableExits.at(0).state.blendMode, 2);
}

TEST(FrameRecordFormat, TheDrawStateKeepsItsParityBeforeTheMaskBytes) {
    FrameRecord record;
    record.reset(0, true);
    record.exitTable(0, {.setMask = true, .undrawnRowParity = 0x01020304});
    const std::vector<std::uint8_t> bytes = saved(record);
    // The exit is the last thing saved: ..., parity, setMask, checkMask, then
    // the empty chain-run count.
    const std::vector<std::uint8_t> tail(bytes.end() - 10, bytes.end());
    // 0x01020304 appears as 4, 3, 2, 1 because the parity is little-endian; then come setMask 1,
    // checkMask 0 and the four zero bytes of the chain-run count.
    EXPECT_EQ(tail, (std::vector<std::uint8_t>{4, 3, 2, 1, 1, 0, 0, 0, 0, 0}));
}

// A loaded record saves the bytes it came from: a flag byte is 0 or 1, and
// behind an absent flag every value byte is 0, as the writer leaves it.
TEST(FrameRecordFormat, FlagBytesAndValuesBehindAbsentFlagsAreCanonical) {
    FrameRecord record;
    record.reset(0, true);
    record.append(triangle());
    const std::vector<std::uint8_t> bytes = saved(record);
    // The primitive's last bytes: slot (7), owner (4), opcode, font present, font value.
    const std::size_t primitiveEnd = 34 + 247;
    struct Case {
        const char* name;
        std::size_t at;
        std::uint8_t value;
        const char* error;
    };
    // Each case writes a byte the writer never produces, either a flag of 2 or a non-zero byte
    // behind a flag that says absent. Load must refuse these so that every record that loads saves
    // back to the same bytes.
    const Case cases[] = {
        {"complete flag 2", 8, 2, "frame record: the flag byte at offset 8 is neither 0 nor 1"},
        {"a draw entry field behind its absent flag", 10, 5,
         "frame record: a record without a draw entry field has a field value"},
        {"a font behind its absent flag", primitiveEnd - 1, 0x5A,
         "frame record: entry 0 of 1: a primitive without an outline font has a font value"},
        {"a slot table behind its absent flag", primitiveEnd - 13, 0x77,
         "frame record: entry 0 of 1: an absent slot has a table or bucket"},
    };
    for (const Case& c : cases) {
        std::vector<std::uint8_t> damaged = bytes;
        damaged.at(c.at) = c.value;
        FrameRecord loaded;
        std::string error;
        EXPECT_FALSE(loads(damaged, loaded, error)) << c.name;
        EXPECT_EQ(error, c.error) << c.name;
    }
    FrameRecord loaded;
    std::string error;
    ASSERT_TRUE(loads(bytes, loaded, error)) << error;
    // The undamaged bytes still load and resave unchanged, so each failure above comes from its
    // single changed byte.
    EXPECT_EQ(saved(loaded), bytes);
}

void put32(std::vector<std::uint8_t>& bytes, std::size_t at, std::uint32_t value) {
    // Overwrites four bytes already in the vector in little-endian order; at() throws if the
    // offset is past the end.
    keplin::store_le32(&bytes.at(at), value);
}

TEST(FrameRecordFormat, DamagedStreamsFailWithTheirCauseAndLeaveTheRecordEmpty) {
    FrameRecord empty;
    empty.reset(0, true);
    const std::vector<std::uint8_t> emptyBytes = saved(empty);
    const std::vector<std::uint8_t> fullBytes = saved(everyKind());
    // In an empty record the entry count sits at 30 and the CLUT pool count follows at 34; in a
    // full record the entries begin at 34.
    constexpr std::size_t kEntryCountAt = 30;
    constexpr std::size_t kClutPoolAt = 34;

    struct Case {
        const char* name;
        std::vector<std::uint8_t> bytes;
        const char* error;
    };
    std::vector<Case> cases;
    {
        std::vector<std::uint8_t> bytes = emptyBytes;
        put32(bytes, kEntryCountAt, 262'145);
        // 262,145 entries fail even with 300,000 spare bytes behind them, so this failure comes
        // from a cap on the count, not from running out of input.
        bytes.resize(bytes.size() + 300'000);
        cases.push_back({"262,145 entries", bytes, "frame record: its entry count does not decode"});
    }
    {
        std::vector<std::uint8_t> bytes = emptyBytes;
        // 100 entries cannot fit in the 28 bytes that follow, so the count is refused before any
        // entry is read.
        put32(bytes, kEntryCountAt, 100);
        cases.push_back({"more entries than bytes", bytes, "frame record: its entry count does not decode"});
    }
    {
        std::vector<std::uint8_t> bytes = emptyBytes;
        put32(bytes, kEntryCountAt, 120);
        // Each fill entry is 23 bytes: a kind byte of 1 and 22 bytes of value 1. Three fills
        // occupy offsets 34, 57 and 80, and the kind byte 5 inserted at 103 is unknown, so
        // decoding stops at entry index 3.
        bytes.insert(bytes.begin() + kClutPoolAt, 3 * 23, 1);  // three fills...
        bytes[kClutPoolAt] = 1;
        bytes[kClutPoolAt + 23] = 1;
        bytes[kClutPoolAt + 46] = 1;
        bytes.insert(bytes.begin() + kClutPoolAt + 69, 5);  // ...then an unknown kind
        // The 2,000 extra bytes let a count of 120 pass the size check, so the failure is the
        // unknown kind and not the count.
        bytes.resize(bytes.size() + 2'000);
        cases.push_back({"unknown kind", bytes, "frame record: entry 3 of 120 does not decode"});
    }
    {
        std::vector<std::uint8_t> bytes = fullBytes;
        // Keeping 100 bytes of the 247-byte primitive cuts the first entry short.
        bytes.resize(34 + 100);
        cases.push_back({"cut inside an entry", bytes, "frame record: entry 0 of 5 does not decode"});
    }
    {
        std::vector<std::uint8_t> bytes = emptyBytes;
        // The pool's two counts describe 3 halfwords in 7 bytes, which do not match at 2 bytes per
        // halfword, so the pool is refused.
        put32(bytes, kClutPoolAt, 3);
        put32(bytes, kClutPoolAt + 4, 7);
        bytes.insert(bytes.begin() + kClutPoolAt + 8, 7, 0);
        cases.push_back({"3 halfwords in 7 bytes", bytes, "frame record: a pool's halfwords do not decode"});
    }
    {
        std::vector<std::uint8_t> bytes = emptyBytes;
        // A size over the pool limit fails as a size error, before any shortage of bytes is
        // noticed.
        put32(bytes, kClutPoolAt, 8'388'609);
        cases.push_back({"pool over its limit", bytes, "frame record: a pool's size does not decode"});
    }
    {
        std::vector<std::uint8_t> bytes = emptyBytes;
        // Offset 50 holds the slot-start count in an empty record.
        put32(bytes, 50, 262'145);
        cases.push_back({"slot starts over the limit", bytes, "frame record: its slot starts do not decode"});
    }
    {
        std::vector<std::uint8_t> bytes = fullBytes;
        // The chain runs are the last 86 bytes saved, so dropping 20 bytes cuts inside them.
        bytes.resize(bytes.size() - 20);
        cases.push_back({"cut inside the chain runs", bytes, "frame record: it is truncated"});
    }
    {
        std::vector<std::uint8_t> bytes = fullBytes;
        // Dropping the chain runs and 30 more bytes cuts into the table exits saved just before
        // them.
        bytes.resize(bytes.size() - 86 - 30);  // the chain runs take 86 bytes
        cases.push_back({"cut inside the table exits", bytes, "frame record: it is truncated"});
    }

    for (const Case& c : cases) {
        // Each load starts from a full record, so the empty result checked below shows that load
        // clears old content instead of leaving it.
        FrameRecord record = everyKind();
        std::string error;
        EXPECT_FALSE(loads(c.bytes, record, error)) << c.name;
        EXPECT_EQ(error, c.error) << c.name;
        // A failed load leaves number 0, complete set, and no entries, pools, slot starts or draw
        // entry field.
        EXPECT_EQ(record.number, 0u) << c.name;
        EXPECT_TRUE(record.complete) << c.name;
        EXPECT_TRUE(record.entries.empty() && record.cluts.empty() && record.slotStarts.empty()) << c.name;
        EXPECT_FALSE(record.drawEntryField.has_value()) << c.name;
    }
}

TEST(FrameRecordFormat, BytesAfterTheRecordAreLeftForTheCaller) {
    std::vector<std::uint8_t> bytes = saved(everyKind());
    bytes.push_back(0xEE);
    BlobReader reader(bytes);
    FrameRecord record;
    std::string error;
    ASSERT_TRUE(record.load(reader, error)) << error;
    // load stops right after the record and leaves the reader on the next byte, so a caller can
    // read what follows.
    EXPECT_EQ(reader.u8(), 0xEE);
}

TEST(FrameRecordFormat, DamagedBytesEitherLoadAsAValidRecordOrFailCleanly) {
    const std::vector<std::uint8_t> original = saved(everyKind());
    // A fixed seed keeps the 2,000 damaged inputs the same on every run.
    std::mt19937 random(17);
    for (int round = 0; round < 2'000; ++round) {
        std::vector<std::uint8_t> bytes = original;
        const int changes = 1 + static_cast<int>(random() % 4);
        for (int i = 0; i < changes; ++i) {
            // Between one and four random bytes are overwritten, and then up to 7 bytes are cut
            // off the end.
            bytes[random() % bytes.size()] = static_cast<std::uint8_t>(random());
        }
        bytes.resize(bytes.size() - random() % 8);

        FrameRecord record;
        std::string error;
        if (!loads(bytes, record, error)) {
            // A failure must carry the record's error prefix and leave no entries.
            EXPECT_EQ(error.rfind("frame record: ", 0), 0u) << error;
            EXPECT_TRUE(record.entries.empty());
            continue;
        }
        for (const RecordEntry& entry : record.entries) {
            if (const auto* upload = std::get_if<VramUpload>(&entry)) {
                // A record that loads must give each upload exactly width * height pixels, so
                // pixels() never spans past the pool.
                EXPECT_EQ(record.pixels(*upload).size(), static_cast<std::size_t>(upload->width * upload->height));
            }
        }
        const std::vector<std::uint8_t> resaved = saved(record);
        // A damaged stream may load with bytes left over, so the resaved record only has to match
        // the front of the input.
        ASSERT_LE(resaved.size(), bytes.size());
        EXPECT_TRUE(std::equal(resaved.begin(), resaved.end(), bytes.begin())) << "a loaded record saves its bytes";
        FrameRecord again;
        ASSERT_TRUE(loads(resaved, again, error)) << error;
    }
}

struct ValidateCase {
    const char* name;
    RecordEntry entry;
    // Each case appends one entry; a null error means validate must accept it.
    const char* error;  // null: valid
};

constexpr const char* kUploadFault = "frame record: an upload's pixels lie past the pool";
constexpr const char* kPrimitiveFault = "frame record: a primitive's kind, vertex count or CLUT does not decode";
constexpr const char* kGeometryFault = "frame record: an entry's geometry does not decode";

// Applies change to a copy of the primitive and returns the copy; the captureless lambdas below
// convert to this function pointer.
DrawPrimitive with(DrawPrimitive primitive, void (*change)(DrawPrimitive&)) {
    change(primitive);
    return primitive;
}

TEST(FrameRecordValidate, EntriesMustStayInsideThePoolsAndVram) {
    // The loop sizes the pools at 20 CLUT entries and 13 upload pixels. So 1 x 3 at offset 10 ends
    // exactly at 13 and passes, while 2 x 2 at 10 needs 14 and fails. A 4-bit CLUT at 4 needs 16
    // entries, ending at 20, but an 8-bit one does not fit. Offsets near 0xFFFFFFFF check that
    // offset plus size cannot wrap back into range.
    const ValidateCase cases[] = {
        {"an empty upload anywhere", VramUpload{.width = 0, .height = 5, .offset = 0xFFFFFFFF}, nullptr},
        {"an upload ending at the pool's end", VramUpload{.width = 1, .height = 3, .offset = 10}, nullptr},
        {"2x2 at 10 in 13", VramUpload{.width = 2, .height = 2, .offset = 10}, kUploadFault},
        {"negative upload", VramUpload{.width = -1, .height = 0}, kUploadFault},
        {"offset wrapping 32 bits", VramUpload{.width = 32, .height = 1, .offset = 0xFFFFFFF0}, kUploadFault},
        {"kind 3", with(triangle(), [](DrawPrimitive& p) { p.kind = static_cast<PrimitiveKind>(3); }), kPrimitiveFault},
        {"5 vertices", with(triangle(), [](DrawPrimitive& p) { p.vertexCount = 5; }), kPrimitiveFault},
        {"0 vertices", with(triangle(), [](DrawPrimitive& p) { p.vertexCount = 0; }), kPrimitiveFault},
        {"4-bit CLUT at the end", with(triangle(), [](DrawPrimitive& p) { p.clut = 4; }), nullptr},
        {"8-bit CLUT past the end",
         with(triangle(),
              [](DrawPrimitive& p) {
                  p.clut = 4;
                  p.state.textureDepth = psx::present::TextureDepth::bits8;
              }),
         kPrimitiveFault},
        {"CLUT offset wrapping 32 bits", with(triangle(), [](DrawPrimitive& p) { p.clut = 0xFFFFFFF8; }),
         kPrimitiveFault},
        {"vertex at -32768", with(triangle(), [](DrawPrimitive& p) { p.vertices[2].x = -32'768; }), nullptr},
        {"vertex past 32768", with(triangle(), [](DrawPrimitive& p) { p.vertices[2].y = 32'769; }), kGeometryFault},
        {"unused vertex far away", with(triangle(), [](DrawPrimitive& p) { p.vertices[3].x = 1 << 30; }), nullptr},
        {"sub-pixel 2", with(triangle(), [](DrawPrimitive& p) { p.vertices[0].subX = 2.0f; }), kGeometryFault},
        {"sub-pixel NaN",
         with(triangle(), [](DrawPrimitive& p) { p.vertices[1].subY = std::numeric_limits<float>::quiet_NaN(); }),
         kGeometryFault},
        {"sprite 1024 x 512", sprite(0, 0, 1024, 512), nullptr},
        {"sprite 1025 wide", sprite(0, 0, 1025, 1), kGeometryFault},
        {"fill at x 1024", VramFill{.x = 1024, .width = 16, .height = 1}, kGeometryFault},
        {"fill of 1024 x 512", VramFill{.width = 1024, .height = 512}, nullptr},
        {"copy 513 high", VramCopy{.width = 1, .height = 513}, kGeometryFault},
        {"copy from y -1", VramCopy{.srcY = -1, .width = 1, .height = 1}, kGeometryFault},
        {"copy sub-pixel infinite", VramCopy{.sizeSubX = INFINITY}, kGeometryFault},
        {"upload at y 512", VramUpload{.y = 512, .width = 0, .height = 0}, kGeometryFault},
        {"read-back texel area off VRAM", ReadBackTexture{.width = 1, .height = 1, .texelX = 2000}, kGeometryFault},
    };
    for (const ValidateCase& c : cases) {
        FrameRecord record;
        record.reset(6, true);
        record.cluts.resize(20);
        record.uploads.resize(13);
        record.append(c.entry);
        std::string error;
        EXPECT_EQ(record.validate(error), c.error == nullptr) << c.name;
        EXPECT_EQ(error, c.error ? c.error : "") << c.name;
        // A failed validate clears the record, like a failed load.
        if (c.error) {
            EXPECT_EQ(record.number, 0u) << c.name;
            EXPECT_TRUE(record.entries.empty() && record.uploads.empty()) << c.name;
        }
    }
}

TEST(FrameRecordValidate, MarksMustNotPointPastTheEntries) {
    constexpr const char* kMarkFault = "frame record: a slot start, table exit or chain run lies past its entries";
    struct Case {
        const char* name;
        void (*mark)(FrameRecord&);
        const char* error;
    };
    // With five entries a mark may equal 5, the end, but not 6; a run whose end precedes its first
    // entry also fails.
    const Case cases[] = {
        {"run 5..5 of 5", [](FrameRecord& r) { r.chainRuns.push_back({.first = 5, .end = 5}); }, nullptr},
        {"run 5..6 of 5", [](FrameRecord& r) { r.chainRuns.push_back({.first = 5, .end = 6}); }, kMarkFault},
        {"run ending before it starts", [](FrameRecord& r) { r.chainRuns.push_back({.first = 3, .end = 2}); },
         kMarkFault},
        {"slot start at 5", [](FrameRecord& r) { r.slotStarts.push_back({.entry = 5}); }, nullptr},
        {"slot start at 6", [](FrameRecord& r) { r.slotStarts.push_back({.entry = 6}); }, kMarkFault},
        {"table exit at 6", [](FrameRecord& r) { r.tableExits.push_back({.entry = 6}); }, kMarkFault},
    };
    for (const Case& c : cases) {
        FrameRecord record;
        record.reset(2, true);
        for (int i = 0; i < 5; ++i) {
            record.append(fill());
        }
        c.mark(record);
        std::string error;
        EXPECT_EQ(record.validate(error), c.error == nullptr) << c.name;
        EXPECT_EQ(error, c.error ? c.error : "") << c.name;
    }
}

}  // namespace
