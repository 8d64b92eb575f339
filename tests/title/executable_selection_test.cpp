/*
 * Tests selectExecutable, which finds the catalog entry for a serial, then checks the PS-X EXE
 * format, six header fields and the SHA-256 digest, reporting only the first difference. Also
 * tests selectExecutableFile, which compares the file's size as well; selectDiscExecutable; and
 * TitleAvailabilityProbe, which reports one entry per catalog title.
 */
#include "psx/host/ExecutableSelection.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "psx/cd/Disc.h"
#include "psx/host/TitleAvailabilityProbe.h"
#include "support/fixture_title.h"

namespace {

using psx::host::SelectionKind;
using testsupport::kFixtureTitle;
using testsupport::kTestCatalog;

std::vector<std::uint8_t> fixtureExe() {
    std::vector<std::uint8_t> exe = testsupport::guestExecutable("fixture_title");
    // This is EXPECT rather than ASSERT, so a wrong size is reported and the test goes on with the
    // bytes.
    EXPECT_EQ(exe.size(), kFixtureTitle.executableSize);
    return exe;
}

void putWord(std::vector<std::uint8_t>& exe, std::size_t offset, std::uint32_t value) {
    // The word is stored little-endian: 0x8001ABCD becomes CD AB 01 80.
    for (int i = 0; i < 4; ++i) {
        exe[offset + i] = std::uint8_t(value >> (8 * i));
    }
}

std::string serialSays(std::string_view detail) { return "TEST_000.01 identity mismatch: " + std::string(detail); }

TEST(ExecutableSelection, SelectsTheFixtureAndNamesWhatDiffers) {
    const std::vector<std::uint8_t> exe = fixtureExe();
    // The fixture is the catalog's second entry, and identity points into the catalog itself.
    const auto selected = psx::host::selectExecutable("TEST_000.01", exe, kTestCatalog);
    EXPECT_TRUE(selected);
    EXPECT_EQ(selected.message, "TEST_000.01 selected Fixture");
    EXPECT_EQ(selected.index, 1u);
    EXPECT_EQ(selected.identity, &kTestCatalog[1]);

    // An unknown serial gives no identity.
    const auto unsupported = psx::host::selectExecutable("SLUS_000.00", exe, kTestCatalog);
    EXPECT_EQ(unsupported.kind, SelectionKind::unsupportedSerial);
    EXPECT_EQ(unsupported.message, "unsupported executable serial SLUS_000.00");
    EXPECT_EQ(unsupported.identity, nullptr);

    // The entry is reported alone even though a later field differs as well.
    std::vector<std::uint8_t> moved = exe;
    // As the messages show, offsets 0x10 and 0x14 hold the entry and global pointer fields.
    putWord(moved, 0x10, kFixtureTitle.entry + 4);
    putWord(moved, 0x14, kFixtureTitle.globalPointer + 4);
    const auto entry = psx::host::selectExecutable("TEST_000.01", moved, kTestCatalog);
    EXPECT_EQ(entry.kind, SelectionKind::identityMismatch);
    EXPECT_EQ(entry.message, serialSays(fmt::format("entry expected 0x{:X}, got 0x{:X}", kFixtureTitle.entry,
                                                    kFixtureTitle.entry + 4)));
    // A rejected executable carries no bytes.
    EXPECT_TRUE(entry.bytes.empty());
    // The last of the six fields, alone.
    std::vector<std::uint8_t> stack = exe;
    putWord(stack, 0x34, kFixtureTitle.stackOffset + 8);
    EXPECT_EQ(psx::host::selectExecutable("TEST_000.01", stack, kTestCatalog).message,
              serialSays(fmt::format("stack offset expected 0x{:X}, got 0x{:X}", kFixtureTitle.stackOffset,
                                     kFixtureTitle.stackOffset + 8)));

    std::vector<std::uint8_t> payload = exe;
    // Flipping the last byte leaves the header intact, so only the digest can differ. The message
    // is matched as a prefix because the actual digest is not computed here.
    payload.back() ^= 1;
    const auto digest = psx::host::selectExecutable("TEST_000.01", payload, kTestCatalog);
    EXPECT_EQ(digest.kind, SelectionKind::identityMismatch);
    EXPECT_EQ(digest.message.rfind(serialSays("SHA-256 expected " + std::string(kFixtureTitle.sha256) + ", got "), 0),
              0u)
        << digest.message;

    std::vector<std::uint8_t> garbage(exe.size(), 0);
    // A zero-filled buffer of the right size fails the format check before any identity field is
    // compared.
    const auto notExe = psx::host::selectExecutable("TEST_000.01", garbage, kTestCatalog);
    EXPECT_EQ(notExe.kind, SelectionKind::notPsxExe);
    EXPECT_EQ(notExe.message.rfind("TEST_000.01 is not a PS-X EXE: ", 0), 0u) << notExe.message;
}

TEST(ExecutableSelection, AnUpperCaseDigestNeverMatches) {
    // The digest is compared as text, so an upper-case copy of the right hash fails.
    std::string upper(kFixtureTitle.sha256);
    for (char& c : upper) {
        c = char(std::toupper(static_cast<unsigned char>(c)));
    }
    psx::host::TitleIdentity shouting = kFixtureTitle;
    shouting.sha256 = upper;
    // A one-element span serves as the whole catalog.
    const auto result = psx::host::selectExecutable("TEST_000.01", fixtureExe(), {&shouting, 1});
    EXPECT_EQ(result.kind, SelectionKind::identityMismatch);
}

TEST(ExecutableSelection, HexadecimalIsUnpaddedUpperCase) {
    // There is no padding, so zero prints as one digit.
    EXPECT_EQ(psx::host::hexadecimal(0), "0x0");
    EXPECT_EQ(psx::host::hexadecimal(0x8001ABCD), "0x8001ABCD");
}

TEST(ExecutableSelection, FilesAreSizedBeforeTheyAreRead) {
    const testsupport::ScratchDirectory scratch("selection");
    const std::vector<std::uint8_t> exe = fixtureExe();
    const std::filesystem::path good = scratch / "good" / "TEST_000.01";
    testsupport::writeBytes(good, exe);
    const auto selected = psx::host::selectExecutableFile(good, kTestCatalog);
    EXPECT_TRUE(selected) << selected.message;
    // On success, the bytes that were read are handed back.
    EXPECT_EQ(selected.bytes, exe);

    const std::filesystem::path shortFile = scratch / "short" / "TEST_000.01";
    testsupport::writeBytes(shortFile, std::span(exe).first(exe.size() - 1));
    // A file one byte short or one byte long is reported by its size alone.
    EXPECT_EQ(psx::host::selectExecutableFile(shortFile, kTestCatalog).message,
              serialSays(fmt::format("expected {} bytes, got {}", exe.size(), exe.size() - 1)));
    std::vector<std::uint8_t> longer = exe;
    longer.push_back(0);
    const std::filesystem::path longFile = scratch / "long" / "TEST_000.01";
    testsupport::writeBytes(longFile, longer);
    EXPECT_EQ(psx::host::selectExecutableFile(longFile, kTestCatalog).message,
              serialSays(fmt::format("expected {} bytes, got {}", exe.size(), exe.size() + 1)));

    // The file name is the serial, so the same bytes under another name are unsupported.
    const std::filesystem::path stranger = scratch / "good" / "OTHER.EXE";
    testsupport::writeBytes(stranger, exe);
    EXPECT_EQ(psx::host::selectExecutableFile(stranger, kTestCatalog).message,
              "unsupported executable serial OTHER.EXE");

    const auto missing = psx::host::selectExecutableFile(scratch / "none" / "TEST_000.01", kTestCatalog);
    EXPECT_EQ(missing.kind, SelectionKind::cannotRead);
    // The message starts with the path; the reason that follows is left unchecked.
    EXPECT_EQ(missing.message.rfind("cannot read " + (scratch / "none" / "TEST_000.01").string() + ": ", 0), 0u);
}

TEST(ExecutableSelection, ADiscWithoutABootFileNameCannotBeRead) {
    psx::host::TitleIdentity bootless = kFixtureTitle;
    bootless.bootFile = {};
    psx::cd::Disc disc;
    // An empty boot file name on an empty Disc is a read failure, and the message quotes the empty
    // name.
    const auto result = psx::host::selectDiscExecutable(disc, bootless);
    EXPECT_EQ(result.kind, SelectionKind::cannotRead);
    EXPECT_EQ(result.message, "cannot read '' from the disc");
}

TEST(TitleAvailabilityProbe, TellsProvisionedMissingAndForeignExecutables) {
    const testsupport::ScratchDirectory scratch("probe");
    std::vector<std::uint8_t> exe = fixtureExe();
    // The probe looks under the given root; for this entry that is root/fixture/serial.
    const psx::host::TitleAvailabilityProbe probe(scratch.path(), kTestCatalog);

    auto entries = probe.probe();
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[1].reason, "Not provisioned");
    EXPECT_EQ(entries[1].executable, scratch / "fixture" / "TEST_000.01");

    // A one-bit change gives a mismatch that names the title. Restoring it makes the entry
    // available with its bytes, while entry 0 stays unprovisioned.
    exe.back() ^= 1;
    testsupport::writeBytes(entries[1].executable, exe);
    EXPECT_EQ(probe.probe()[1].reason, "Identity mismatch: the provisioned executable is not Fixture");

    exe.back() ^= 1;
    testsupport::writeBytes(entries[1].executable, exe);
    entries = probe.probe();
    EXPECT_TRUE(entries[1].available());
    EXPECT_EQ(entries[1].bytes, exe);
    EXPECT_EQ(entries[0].reason, "Not provisioned");
}

}  // namespace
