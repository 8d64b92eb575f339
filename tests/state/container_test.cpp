// The state file container: what the builder writes after each section and
// what the parser refuses, first fault first, before any machine is touched.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "keplin/content.h"
#include "psx/platform/BlobWriter.h"
#include "psx/state/StateFile.h"
#include "psx/state/StateImage.h"

namespace {

using psx::state::StateFile;
using psx::state::StateImage;
using Bytes = std::vector<std::uint8_t>;

// Tests the state-file container on its own: StateImage builds a file one section at a time, and
// StateFile::open parses bytes into a StateFile or returns a refusal message. The helpers assemble
// files by hand with rawFile, then seal them by appending a SHA-256 digest section through sealed
// or withDigest. refusal runs the parser and returns its message, which is empty on success, so
// each case compares exact text. Where one file carries several faults, only the first is
// reported, so the cases also pin down the order of the parser's checks. countField reads the
// header's section count, the little-endian u32 at bytes 12..15.
std::uint32_t countField(const Bytes& bytes) {
    return bytes[12] | bytes[13] << 8 | bytes[14] << 16 | static_cast<std::uint32_t>(bytes[15]) << 24;
}

// A header announcing `count` sections, then each {name field, declared length, payload}.
struct RawSection {
    std::string name;
    std::uint32_t length = 0;
    Bytes payload;
};

// The header is 16 bytes: the 8-byte magic, the version and the count. The count is written as
// given and need not match sections.size(). Each section head is a 32-byte NUL-padded name field
// plus a length that likewise need not match the payload, so every head is 36 bytes.
Bytes rawFile(std::uint32_t count, const std::vector<RawSection>& sections, std::uint32_t version = 2) {
    psx::platform::BlobWriter writer;
    writer.bytes(std::vector<std::uint8_t>{'P', 'S', 'X', 'S', 'T', 'A', 'T', 'E'});
    writer.u32(version);
    writer.u32(count);
    for (const RawSection& section : sections) {
        // A name of exactly 32 characters fills the field and leaves no terminating NUL.
        Bytes field(32, 0);
        std::copy(section.name.begin(), section.name.end(), field.begin());
        writer.bytes(field);
        writer.u32(section.length);
        writer.bytes(section.payload);
    }
    return writer.take();
}

// The digest section's payload over every byte of the file: its layout, then the SHA-256.
Bytes digestPayload(const Bytes& file, std::uint8_t layout = 1) {
    // The hash covers every byte passed in, the header included.
    const keplin::content::Sha256Digest digest = keplin::content::sha256(file);
    // The payload is 33 bytes: one layout byte, then the 32-byte hash.
    Bytes payload{layout};
    payload.insert(payload.end(), digest.begin(), digest.end());
    return payload;
}

// The file with a digest section of that payload appended; the header's
// count must already include the digest.
Bytes withDigest(Bytes file, const Bytes& payload) {
    const Bytes section = rawFile(0, {{"digest", static_cast<std::uint32_t>(payload.size()), payload}});
    // Skipping the first 16 bytes drops the throwaway header and keeps only the digest's head and
    // payload; the count in file's own header is left unchanged.
    file.insert(file.end(), section.begin() + 16, section.end());
    return file;
}

// For example, sealed(rawFile(2, {{"cpu", 3, p}})) hashes the 16-byte header and the 39-byte cpu
// section, then appends a 69-byte digest section (a 36-byte head plus a 33-byte payload).
Bytes sealed(const Bytes& file, std::uint8_t layout = 1) { return withDigest(file, digestPayload(file, layout)); }

std::string refusal(Bytes bytes) {
    StateFile::OpenError error;
    const std::optional<StateFile> file = StateFile::open(std::move(bytes), error);
    // Opening yields a file exactly when the error is empty, so an empty return means the bytes
    // were accepted.
    EXPECT_EQ(file.has_value(), error.empty());
    return error;
}

TEST(StateImage, EveryAddLeavesAWholeSealedFileAndARefusedAddChangesNothing) {
    StateImage image;
    EXPECT_TRUE(image.bytes().empty());
    const Bytes payload{1, 2, 3};
    ASSERT_TRUE(image.add("cpu", payload));
    // A single add already gives a count of 2, because the builder rewrites the digest after each
    // section.
    EXPECT_EQ(countField(image.bytes()), 2u) << "the section and the digest";
    EXPECT_EQ(image.bytes(), sealed(rawFile(2, {{"cpu", 3, payload}})));
    ASSERT_TRUE(image.add(std::string(31, 'n'), {}));
    EXPECT_EQ(countField(image.bytes()), 3u);
    const Bytes before = image.bytes();
    // Each name is refused for a different reason: it is empty, too long for the 32-byte field
    // with its NUL, a duplicate, or the digest's own name. Each refusal must leave the bytes as
    // they were.
    for (const std::string& name : {std::string(), std::string(32, 'n'), std::string("cpu"), std::string("digest")}) {
        EXPECT_FALSE(image.add(name, payload)) << "'" << name << "'";
    }
    EXPECT_EQ(image.bytes(), before);
    EXPECT_EQ(image.names(), (std::vector<std::string>{"cpu", std::string(31, 'n')}));
    // 16 + 32 + 4 + 3 is where the second section's name field begins, after the header and the
    // 39-byte cpu section; adding 31 gives that field's last byte.
    EXPECT_EQ(image.bytes()[16 + 32 + 4 + 3 + 31], 0) << "a 31-character name keeps one NUL";

    StateFile::OpenError error;
    // Resetting to an empty image starts a new file, so the names below hold only cpu and title.
    image = {};
    ASSERT_TRUE(image.add("cpu", payload));
    ASSERT_TRUE(image.add("title", {}));
    const std::optional<StateFile> file = StateFile::open(image.bytes(), error);
    ASSERT_TRUE(file) << error;
    EXPECT_EQ(file->names(), (std::vector<std::string>{"cpu", "title"}));
    const auto cpu = file->section("cpu");
    ASSERT_TRUE(cpu);
    EXPECT_EQ(Bytes(cpu->begin(), cpu->end()), payload);
    // A title section makes titlePayload present even when its payload is empty.
    EXPECT_TRUE(file->titlePayload() && file->titlePayload()->empty());
    EXPECT_FALSE(file->section("ram"));
}

TEST(StateFile, RefusesTheFirstFaultOfTheContainer) {
    const Bytes cpu(4, 7);
    struct Case {
        const char* what;
        Bytes bytes;
        std::string error;
    };
    Bytes badMagic = rawFile(1, {{"cpu", 4, cpu}});
    badMagic[0] = 'X';
    Bytes fifteen = badMagic;
    fifteen.resize(15);
    // The cpu head declares zero bytes, so the whole file is 16 + 36 = 52 bytes; cutting one byte
    // leaves a head that no longer fits.
    const Bytes wholeHead = rawFile(1, {{"cpu", 0, {}}});
    // The first case also has a bad magic yet expects the length message, so the length is checked
    // first. The last case has a duplicate name yet expects the overrun message, so a section's
    // length is checked before its name is compared with earlier ones.
    const Case cases[] = {
        {"15 bytes, before the magic is looked at", fifteen, "shorter than the 16-byte header"},
        {"magic", badMagic, "magic is not PSXSTATE"},
        {"version", rawFile(1, {{"cpu", 4, cpu}}, 3), "format version 3, this build writes 2"},
        {"version 1", rawFile(1, {{"cpu", 4, cpu}}, 1),
         "format version 1, this build writes 2; a version 1 state names no title and carries no digest, so it "
         "cannot be told from another title's or a damaged one: save the state again with this build"},
        {"no sections", rawFile(0, {}), "section count 0 outside 1..64"},
        {"65 sections", rawFile(65, {{"cpu", 4, cpu}}), "section count 65 outside 1..64"},
        {"64 passes the count", rawFile(64, {}), "section 0 of 64 starts past the end of the image"},
        {"a head one byte short", Bytes(wholeHead.begin(), wholeHead.end() - 1),
         "section 0 of 1 starts past the end of the image"},
        {"a whole head and no payload", wholeHead, "the file ends without its digest section"},
        {"second head cut", rawFile(2, {{"cpu", 4, cpu}, {"", 0, {}}}), "section 1 has an empty name"},
        {"32 characters", rawFile(1, {{std::string(32, 'c'), 0, {}}}),
         "unknown section '" + std::string(32, 'c') + "'"},
        {"unknown", rawFile(1, {{"vlm", 0, {}}}), "unknown section 'vlm'"},
        {"one byte short", rawFile(1, {{"cpu", 5, cpu}}), "section 'cpu' claims 5 bytes but only 4 remain"},
        {"twice", rawFile(2, {{"cpu", 4, cpu}, {"cpu", 4, cpu}}), "section 'cpu' appears twice"},
        {"twice and overrunning", rawFile(2, {{"cpu", 4, cpu}, {"cpu", 9, cpu}}),
         "section 'cpu' claims 9 bytes but only 4 remain"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(refusal(c.bytes), c.error) << c.what;
    }
}

// The digest seals the header and every section before it: a changed byte
// anywhere is refused, and so is a file that is not sealed or sealed early.
TEST(StateFile, RefusesAFileItsDigestDoesNotSeal) {
    const Bytes cpu(4, 7);
    // The count of 3 covers cpu, cd and the digest. The cpu payload sits at 16 + 36 = 52..55 and
    // the cd payload at 56 + 36 = 92..93, which are the offsets flipped below.
    const Bytes good = sealed(rawFile(3, {{"cpu", 4, cpu}, {"cd", 2, Bytes(2, 2)}}));
    ASSERT_EQ(refusal(good), "");
    const std::string mismatch =
        "the digest does not match the file's sections: it was changed or damaged after it was saved";
    struct Case {
        const char* what;
        Bytes bytes;
        std::string error;
    };
    std::vector<Case> cases;
    // The first and last bytes of each payload.
    for (const std::size_t at : {52, 55, 92, 93}) {
        Bytes changed = good;
        changed[at] ^= 0x01;
        cases.push_back({"a changed byte", changed, mismatch});
    }
    Bytes changedDigest = good;
    // Flipping a bit in the last byte of the stored hash gives the same mismatch message as a
    // changed section.
    changedDigest.back() ^= 0x80;
    cases.push_back({"a changed digest", changedDigest, mismatch});
    cases.push_back({"no digest", rawFile(2, {{"cpu", 4, cpu}, {"cd", 2, Bytes(2, 2)}}),
                     "the file ends without its digest section"});
    // The file is sealed as declaring three sections with only cpu before the digest, and cd is
    // appended after it, so the digest is section 1 of the declared 3.
    Bytes early = sealed(rawFile(3, {{"cpu", 4, cpu}}));
    const Bytes cd = rawFile(0, {{"cd", 2, Bytes(2, 2)}});
    early.insert(early.end(), cd.begin() + 16, cd.end());
    cases.push_back({"the digest before a section", early, "the digest is section 1 of 3; it must be the last"});
    // The hash here is correct, so only the layout byte is refused.
    cases.push_back({"digest layout 2", sealed(rawFile(2, {{"cpu", 4, cpu}}), 2),
                     "the digest section is 33 bytes of layout 2; this build writes 33 bytes of layout 1"});
    for (const std::size_t size : {32, 34}) {
        const Bytes unsealed = rawFile(2, {{"cpu", 4, cpu}});
        Bytes payload = digestPayload(unsealed);
        // Resizing to 32 drops the hash's last byte, and resizing to 34 adds a zero; the size is
        // refused by message before any hash comparison.
        payload.resize(size);
        cases.push_back({"a digest a byte short or long", withDigest(unsealed, payload),
                         "the digest section is " + std::to_string(size) +
                             " bytes of layout 1; this build writes 33 bytes of layout 1"});
    }
    for (const Case& c : cases) {
        EXPECT_EQ(refusal(c.bytes), c.error) << c.what;
    }
}

// Bytes after the digest are ignored; the sections before it stay sealed.
TEST(StateFile, ASectionEndingAtTheLastByteOrFollowedByMoreIsAccepted) {
    Bytes exact = sealed(rawFile(3, {{"cpu", 4, Bytes(4, 1)}, {"cd", 2, Bytes(2, 2)}}));
    EXPECT_EQ(refusal(exact), "");
    exact.insert(exact.end(), {9, 9, 9});
    StateFile::OpenError error;
    const std::optional<StateFile> file = StateFile::open(exact, error);
    ASSERT_TRUE(file) << error;
    // size() reports the whole buffer, the three trailing bytes included.
    EXPECT_EQ(file->size(), exact.size());
    EXPECT_EQ(file->names(), (std::vector<std::string>{"cpu", "cd"}));
    EXPECT_EQ(file->section("cd")->size(), 2u);
    // The file has no title section, so titlePayload is absent.
    EXPECT_FALSE(file->titlePayload());
    Bytes changed = exact;
    changed[52] ^= 0x01;  // the first byte of the cpu payload
    EXPECT_EQ(refusal(changed),
              "the digest does not match the file's sections: it was changed or damaged after it was saved");
}

}  // namespace
