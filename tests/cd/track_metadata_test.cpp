/*
 * Unit tests of the track-metadata parser, the placement of tracks in LBA and image-frame order,
 * and the ISO 9660 directory-record search. They run on literal metadata strings and hand-built
 * directory sectors, without any disc image. placeTrack relies on a TrackCursor carried from one
 * call to the next, so tracks must be placed in order. The directory tests build sectors with
 * putRecord, including records that misstate their own length.
 */
#include "psx/cd/track_metadata.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>

#include "psx/cd/iso_directory.h"

namespace {

using psx::cd::DiscTrackInfo;
using psx::cd::TrackCursor;
using psx::cd::TrackMetadata;

TEST(TrackMetadata, ParsesTheTagsInTheirOrderAndRefusesAnythingElse) {
    struct Case {
        const char* text;
        bool extended;
        bool ok;
    };
    // Accepted: the four basic tags in order, with any whitespace between them and trailing words
    // ignored, and the extended form when extended parsing is asked for. Refused cases include a
    // MODE1_RAW or MODE2_RAWX type, SUBTYPE:RW, a tag out of order or empty, a missing FRAMES,
    // track 0 or 100, and zero or non-numeric frames. Also refused are extended parsing without
    // the extended tags, a negative pregap or postgap, and an in-image VAUDIO pregap longer than
    // FRAMES; the same pregap as AUDIO is allowed.
    for (const Case& c : {
             Case{"TRACK:1 TYPE:MODE2_RAW SUBTYPE:NONE FRAMES:1000", false, true},
             Case{"  TRACK:1\tTYPE:AUDIO\nSUBTYPE:NONE\r\nFRAMES:1 trailing words", false, true},
             Case{"TRACK:2 TYPE:AUDIO SUBTYPE:NONE FRAMES:500 PREGAP:150 PGTYPE:VAUDIO PGSUB:RW POSTGAP:0", true, true},
             Case{"TRACK:1 TYPE:MODE1_RAW SUBTYPE:NONE FRAMES:1000", false, false},
             Case{"TRACK:1 TYPE:MODE2_RAW SUBTYPE:RW FRAMES:1000", false, false},
             Case{"TRACK:1 TYPE:MODE2_RAWX SUBTYPE:NONE FRAMES:1000", false, false},
             Case{"TYPE:MODE2_RAW TRACK:1 SUBTYPE:NONE FRAMES:1000", false, false},
             Case{"TRACK: TYPE:MODE2_RAW SUBTYPE:NONE FRAMES:1000", false, false},
             Case{"TRACK:1 TYPE:MODE2_RAW SUBTYPE:NONE", false, false},
             Case{"TRACK:0 TYPE:MODE2_RAW SUBTYPE:NONE FRAMES:1000", false, false},
             Case{"TRACK:100 TYPE:MODE2_RAW SUBTYPE:NONE FRAMES:1000", false, false},
             Case{"TRACK:1 TYPE:MODE2_RAW SUBTYPE:NONE FRAMES:0", false, false},
             Case{"TRACK:1 TYPE:MODE2_RAW SUBTYPE:NONE FRAMES:12x", false, false},
             Case{"TRACK:1 TYPE:MODE2_RAW SUBTYPE:NONE FRAMES:1000", true, false},
             Case{"TRACK:1 TYPE:MODE2_RAW SUBTYPE:NONE FRAMES:10 PREGAP:-1 PGTYPE:MODE1 PGSUB:NONE POSTGAP:0", true,
                  false},
             Case{"TRACK:1 TYPE:MODE2_RAW SUBTYPE:NONE FRAMES:10 PREGAP:0 PGTYPE:MODE1 PGSUB:NONE POSTGAP:-2", true,
                  false},
             Case{"TRACK:2 TYPE:AUDIO SUBTYPE:NONE FRAMES:10 PREGAP:11 PGTYPE:VAUDIO PGSUB:NONE POSTGAP:0", true,
                  false},
             Case{"TRACK:2 TYPE:AUDIO SUBTYPE:NONE FRAMES:10 PREGAP:11 PGTYPE:AUDIO PGSUB:NONE POSTGAP:0", true, true},
         }) {
        EXPECT_EQ(psx::cd::parseTrackMetadata(c.text, c.extended).has_value(), c.ok) << c.text;
    }
}

TEST(TrackMetadata, PlacesTracksOneAfterAnother) {
    // Carries the next LBA and the next image frame from one placed track to the next.
    TrackCursor cursor;
    const std::optional<DiscTrackInfo> first = psx::cd::placeTrack(
        *psx::cd::parseTrackMetadata("TRACK:1 TYPE:MODE2_RAW SUBTYPE:NONE FRAMES:1001", false), cursor);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->startLba, 0);
    EXPECT_EQ(first->frames, 1001);
    // Track 1 gets the default 150-frame pregap, none of it in the image.
    EXPECT_EQ(first->pregap, 150);
    EXPECT_EQ(first->chdFrame, 0u);
    const std::optional<DiscTrackInfo> second = psx::cd::placeTrack(
        *psx::cd::parseTrackMetadata(
            "TRACK:2 TYPE:AUDIO SUBTYPE:NONE FRAMES:500 PREGAP:150 PGTYPE:VAUDIO PGSUB:RW POSTGAP:2", true),
        cursor);
    ASSERT_TRUE(second);
    // Track 2's 150-frame VAUDIO pregap is held within its 500 frames, so it starts at 1001 + 150
    // = 1151 and keeps 500 − 150 = 350 frames as its own.
    EXPECT_EQ(second->startLba, 1151);
    EXPECT_EQ(second->frames, 350);
    EXPECT_EQ(second->pregap, 0);
    EXPECT_EQ(second->pregapInImage, 150);
    EXPECT_EQ(second->chdFrame, 1004u) << "track 1's 1,001 frames are stored as 1,004";
    EXPECT_TRUE(second->audio);
    const std::optional<DiscTrackInfo> third = psx::cd::placeTrack(
        *psx::cd::parseTrackMetadata(
            "TRACK:3 TYPE:AUDIO SUBTYPE:NONE FRAMES:20 PREGAP:75 PGTYPE:AUDIO PGSUB:NONE POSTGAP:0", true),
        cursor);
    ASSERT_TRUE(third);
    // Track 3 follows track 2's 350 frames and 2-frame postgap. Its 75-frame AUDIO pregap is not
    // in the image, so it counts as pregap and still moves the start LBA.
    EXPECT_EQ(third->startLba, 1151 + 350 + 2 + 75);
    EXPECT_EQ(third->pregap, 75);
    // 500 is already a multiple of 4, so track 2 adds no padding frames.
    EXPECT_EQ(third->chdFrame, 1004u + 500u);

    // Twenty more frames past INT32_MAX − 10 would overflow, so placement is refused.
    TrackCursor late{INT32_MAX - 10, 0};
    EXPECT_FALSE(
        psx::cd::placeTrack(*psx::cd::parseTrackMetadata("TRACK:2 TYPE:AUDIO SUBTYPE:NONE FRAMES:20", false), late));
}

// ---- ISO 9660 directory records ----

using DirectorySector = std::array<std::uint8_t, psx::cd::kIsoSectorBytes>;

// Writes a minimal directory record: its length at byte 0, the little-endian extent LBA at 2 and
// size at 10, the name length at 32 and the name from 33. The default length is 33 plus the name
// length, rounded up to even, so an 11-character name gives 44 and a 12-character name 46. An
// explicit length can misstate the record, and the name copy stops at the sector's end.
std::size_t putRecord(DirectorySector& sector, std::size_t at, const std::string& name, std::uint32_t lba,
                      std::uint32_t size, std::size_t length = 0) {
    if (length == 0) {
        length = (33 + name.size() + 1) & ~std::size_t{1};
    }
    sector[at] = static_cast<std::uint8_t>(length);
    for (int i = 0; i < 4; ++i) {
        sector[at + 2 + i] = static_cast<std::uint8_t>(lba >> (8 * i));
        sector[at + 10 + i] = static_cast<std::uint8_t>(size >> (8 * i));
    }
    sector[at + 32] = static_cast<std::uint8_t>(name.size());
    std::memcpy(sector.data() + at + 33, name.data(), std::min(name.size(), sector.size() - at - 33));
    return at + length;
}

// Records of 250 bytes up to `end`.
void fillTo(DirectorySector& sector, std::size_t end) {
    // Records go at 0, 250 and onward while below end, so an end of 2000 gives eight records that
    // fill bytes 0 to 1999 exactly.
    for (std::size_t at = 0; at < end; at += 250) {
        putRecord(sector, at, "PAD.BIN;1", 0, 0, 250);
    }
}

TEST(IsoDirectory, FindsANameAmongTheRecordsOfASector) {
    DirectorySector sector{};
    // The one-byte names 0 and 1 are the directory's self and parent entries, which the search
    // must step over.
    std::size_t at = putRecord(sector, 0, std::string(1, '\0'), 20, 2048);
    at = putRecord(sector, at, std::string(1, '\1'), 20, 2048);
    at = putRecord(sector, at, "INTRO.STR;1", 300, 4096);
    putRecord(sector, at, "SYSTEM.CNF;1", 24, 68);
    struct Case {
        const char* wanted;
        std::uint32_t lba;
    };
    // Matching ignores case and any ;version, whatever its number; prefixes and longer names do
    // not match. An lba of 0 marks a name that must not be found.
    for (const Case& c : {Case{"intro.str", 300}, Case{"INTRO.STR;1", 300}, Case{"System.Cnf;2", 24},
                          Case{"INTRO.ST", 0}, Case{"INTRO.STRX", 0}, Case{"SYSTEM", 0}}) {
        const std::optional<psx::cd::IsoExtent> found = psx::cd::findDirectoryRecord(sector, c.wanted);
        EXPECT_EQ(found.has_value(), c.lba != 0) << c.wanted;
        if (found && c.lba != 0) {
            EXPECT_EQ(found->lba, c.lba) << c.wanted;
        }
    }
    EXPECT_EQ(psx::cd::findDirectoryRecord(sector, "INTRO.STR")->size, 4096u);
}

// A record whose length or name runs past its bounds ends the walk: nothing
// in it, or after it, is taken.
TEST(IsoDirectory, RefusesRecordsThatRunPastTheirRecordOrSector) {
    struct Case {
        const char* what;
        std::size_t recordLength;
        std::size_t at;
    };
    // The 14-character name needs 47 bytes, but the first record claims 40. A 60-byte record at
    // 2000 would end at 2060, past the sector. A length of 20 is shorter than the 33-byte fixed
    // part.
    for (const Case& c : {Case{"name past the record", 40, 0}, Case{"record past the sector", 60, 2000},
                          Case{"record shorter than its fixed part", 20, 0}}) {
        DirectorySector sector{};
        fillTo(sector, c.at);
        std::size_t next = putRecord(sector, c.at, "LONGNAME.BIN;1", 50, 10, c.recordLength);
        // AFTER.BIN is written only if it fits with room to spare, so the case that starts at 2000
        // has none.
        if (next + 48 <= sector.size()) {
            putRecord(sector, next, "AFTER.BIN;1", 60, 10);
        }
        EXPECT_FALSE(psx::cd::findDirectoryRecord(sector, "LONGNAME.BIN")) << c.what;
        EXPECT_FALSE(psx::cd::findDirectoryRecord(sector, "AFTER.BIN")) << c.what;
    }
    DirectorySector sector{};
    fillTo(sector, 2000);
    // The 10-character name needs 43 bytes; a 48-byte record at 2000 ends exactly at 2048 and is
    // accepted.
    putRecord(sector, 2000, "FITS.BIN;1", 70, 10, 48);
    EXPECT_TRUE(psx::cd::findDirectoryRecord(sector, "FITS.BIN"));
}

}  // namespace
