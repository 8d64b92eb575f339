/*
 * Exercises the library's CD routines in two ways: a guest scenario calls them as a title would
 * and leaves its results in fixture variables, while NativeLibrary calls the serve entry points
 * directly with argument registers set by machine.call and reads back what the call returns.
 * slice, append and bcdPosition build the expected bytes from the test disc's raw sectors.
 * Together the tests check positioning, the read modes, reads that fail part-way, main-RAM bounds,
 * file search, how a landing becomes a code image, and which routines bind registers. Every
 * NativeLibrary call shares the fixed guest areas below, so each call overwrites the previous
 * parameters.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "cpu/ImageCatalog.h"
#include "libcd_machine.h"
#include "psx/cd/GuestInterruptLibcd.h"
#include "psx/cd/cd_position.h"

// The library's routines, called from the guest fixture as a title calls
// them and from native code with the guest's registers.
namespace {

using libcdtest::Bytes;
using libcdtest::captureLines;
using libcdtest::LibcdMachine;
using libcdtest::linesStartingWith;
using libcdtest::testDisc;
using Form = psx::cd::StockLibcd::CommandForm;

// Guest scratch area where parameter bytes and file names are placed before a call.
constexpr std::uint32_t kParameters = 0x80180000;
// Guest result buffer; commands write 8 bytes here.
constexpr std::uint32_t kResult = 0x80180010;
constexpr std::uint32_t kDestination = 0x80100000;
constexpr std::uint8_t kStatusMotorOn = 0x02;

// No bounds check: the caller must keep begin + count within bytes.
Bytes slice(const Bytes& bytes, std::size_t begin, std::size_t count) {
    return {bytes.begin() + static_cast<std::ptrdiff_t>(begin),
            bytes.begin() + static_cast<std::ptrdiff_t>(begin + count)};
}

void append(Bytes& to, const Bytes& bytes) { to.insert(to.end(), bytes.begin(), bytes.end()); }

Bytes bcdPosition(std::uint32_t lba) {
    // Setloc positions count 150 sectors of lead-in, at 75 sectors per second and 4500 per minute;
    // LBA 0 becomes sector 150, which is BCD 00:02:00, and the fourth byte is 0.
    const std::uint32_t sector = lba + 150;
    return {psx::cd::toBcd(sector / 4500), psx::cd::toBcd(sector / 75 % 60), psx::cd::toBcd(sector % 75), 0};
}

// A library bound as the title binds it: every routine of the fixture served.
struct NativeLibrary {
    LibcdMachine machine;
    psx::cd::GuestInterruptLibcd library;

    // The fixture must be described before bind, so bind sees the routine addresses.
    NativeLibrary() {
        machine.describeFixture(library);
        library.bind(machine.game().cd, machine.game().cdController, machine.game().platformHle);
    }

    // The parameters go to kParameters and a1 points there; with no parameters a1 is 0, so the
    // library sees no parameter block. a2 defaults to kResult.
    unsigned command(Form form, std::uint8_t command, const Bytes& parameters, std::uint32_t result = kResult) {
        machine.put(kParameters, parameters);
        return machine.call([&](Core& core) { library.serveCommand(core, form); },
                            {command, parameters.empty() ? 0u : kParameters, result});
    }
    unsigned setloc(std::uint32_t lba) { return command(Form::control, 0x02, bcdPosition(lba)); }
    // The arguments are a0 = sector count, a1 = destination and a2 = mode.
    unsigned read(unsigned sectors, std::uint32_t destination, unsigned mode) {
        return machine.call([&](Core& core) { library.serveRead(core); }, {sectors, destination, mode});
    }
    // The length is a count of 32-bit words, so 8 words is 32 bytes.
    unsigned getSector(std::uint32_t destination, unsigned words) {
        return machine.call([&](Core& core) { library.serveGetSector(core); }, {destination, words});
    }
    unsigned searchFile(std::uint32_t record, const std::string& name) {
        // The name is NUL-terminated so the guest-side string has an end.
        Bytes text(name.begin(), name.end());
        text.push_back(0);
        machine.put(kParameters, text);
        return machine.call([&](Core& core) { library.serveSearchFile(core); }, {record, kParameters});
    }
};

TEST(GuestLibcd, PositionsReadsAndQueriesAnswerTheGuestAsTheLibraryDoes) {
    LibcdMachine machine;
    psx::cd::GuestInterruptLibcd library;
    machine.describeFixture(library);
    library.bind(machine.game().cd, machine.game().cdController, machine.game().platformHle);
    const libcdtest::TestDisc& disc = testDisc();
    psx::cpu::ExecutionResult result;
    const auto lines = captureLines("", [&] { result = machine.runScenario(0); });
    ASSERT_EQ(result.reason, psx::cpu::ExecutionExitReason::host_service) << result.detail;
    auto word = [&](const char* name) { return machine.core().mem_r32(machine.symbol(name)); };

    // CdSearchFile fills the file record and positions the next read.
    const std::uint32_t file = machine.symbol("file");
    // CdSearchFile returns the address of the record it filled.
    EXPECT_EQ(word("searched"), file);
    Bytes record = bcdPosition(disc.level1Lba);
    // The record is 24 bytes: the 4-byte BCD position, then 0x88, 0x13, 0, 0, read little-endian
    // as 0x1388 = 5000, then the 16-character path, which fills its field with no terminator.
    append(record, {0x88, 0x13, 0, 0});
    append(record, Bytes{'/', 'D', 'A', 'T', 'A', '/', 'L', 'E', 'V', 'E', 'L', '1', '.', 'B', 'I', 'N'});
    EXPECT_EQ(machine.bytes(file, 24), record);

    // CdRead of two sectors at the file's position stores their 2,048 data bytes each.
    EXPECT_EQ(word("setloc_result"), 1u);
    EXPECT_EQ(word("read_result"), 1u);
    // Two sectors of 2048 user bytes, 4096 in all, and a single landing record for the whole read.
    EXPECT_EQ(machine.bytes(machine.symbol("read_buffer"), 4096), slice(disc.level1, 0, 4096));
    EXPECT_EQ(word("read_sync_result"), 0u);
    ASSERT_EQ(machine.runtime().landings.size(), 1u);
    const psx::cd::StockReadLanding& landing = machine.runtime().landings[0];
    EXPECT_EQ(landing.lba, disc.level1Lba);
    EXPECT_EQ(landing.sectors, 2u);
    EXPECT_EQ(landing.address, machine.symbol("read_buffer"));
    EXPECT_EQ(landing.bytes, 4096u);

    // CdGetSector after a Setloc serves the raw sector from its header on, and
    // runs on into the next sector.
    const Bytes first = machine.rawSector(disc.level1Lba);
    const Bytes second = machine.rawSector(disc.level1Lba + 1);
    // The first call takes 8 words (32 bytes) and the second 600 words (2400 bytes), 2432 in all:
    // the first sector's 2340 header-on bytes plus 92 bytes of the next sector.
    Bytes expected = slice(first, 12, 2340);
    append(expected, slice(second, 12, 92));
    EXPECT_EQ(word("first_get_result"), 0u);
    EXPECT_EQ(word("second_get_result"), 0u);
    EXPECT_EQ(machine.bytes(machine.symbol("sector_buffer"), 8 * 4), slice(expected, 0, 32));
    EXPECT_EQ(machine.bytes(machine.symbol("sector_buffer"), (8 + 600) * 4), expected);

    // A Setloc inside the lead-in is taken but leaves no position.
    EXPECT_EQ(word("lead_in_setloc_result"), 1u);
    EXPECT_EQ(word("lead_in_read_result"), 0u);
    EXPECT_EQ(word("lead_in_get_result"), 1u);
    EXPECT_EQ(machine.cd().stockLba, -1);
    EXPECT_EQ(linesStartingWith(lines, "[cd:error]"),
              (std::vector<std::string>{"[cd:error] setloc 00:01:74 is inside the lead-in; no position set",
                                        "[cd:error] CdRead(1 sectors) with no Setloc; the drive was never positioned",
                                        "[cd:error] CdGetSector(dest=0x" +
                                            fmt::format("{:08X}", machine.symbol("sector_buffer")) +
                                            ", 1 words) with no Setloc; no sector to serve"}));

    // GetTN through the low-level issue, and CdSync hands back its answer.
    const Bytes trackCount{kStatusMotorOn, 0x01, 0x01, 0, 0, 0, 0, 0};
    EXPECT_EQ(word("track_count_result"), 0u);
    EXPECT_EQ(machine.bytes(machine.symbol("track_count"), 8), trackCount);
    // 2 is the value CdSync returned here along with the copied answer.
    EXPECT_EQ(word("sync_result"), 2u);
    EXPECT_EQ(machine.bytes(machine.symbol("sync_buffer"), 8), trackCount);

    // The library's own variables: the last Setloc's position and the last command.
    EXPECT_EQ(machine.bytes(machine.symbol("cd_position"), 4), (Bytes{0x00, 0x01, 0x74, 0x00}));
    EXPECT_EQ(machine.core().mem_r8(machine.symbol("cd_last_command")), 0x13u);
}

TEST(StockCommands, QueriesAnswerFromTheControllerAndTheDiscOrAreRefused) {
    NativeLibrary cd;
    Game& game = cd.machine.game();
    const Bytes filled(8, 0xEE);
    const Bytes zero(8, 0);
    std::vector<std::string> lines = captureLines("", [&] {
        // The 0xEE filler shows the refused GetlocL zeroing all 8 result bytes.
        cd.machine.put(kResult, filled);
        EXPECT_EQ(cd.command(Form::control, 0x10, {}), 0u) << "GetlocL before any sector was read";
        EXPECT_EQ(cd.machine.bytes(kResult, 8), zero);
        // The two forms report differently: the control form returns 1 for success and 0 for
        // refusal, while the low-level form returns 0 for success and 1 for refusal.
        EXPECT_EQ(cd.command(Form::lowLevel, 0x10, {}), 1u);
        EXPECT_EQ(cd.command(Form::control, 0x14, {}), 0u) << "GetTD without its track";
    });
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "[cd:error] stock command 0x10 refused: no sector header is latched",
                         "[cd:error] stock command 0x10 refused: no sector header is latched",
                         "[cd:error] stock command 0x14 refused: the disc TOC, track or layout is unavailable"}));
    // A refused command leaves no response in the controller.
    EXPECT_FALSE(game.cd.hasResponse);

    EXPECT_EQ(cd.command(Form::control, 0x14, {0x01}), 1u);
    // GetTD for track 1 answers the status byte and BCD 00:02, the track's start.
    EXPECT_EQ(cd.machine.bytes(kResult, 8), (Bytes{kStatusMotorOn, 0x00, 0x02, 0, 0, 0, 0, 0}));
    EXPECT_TRUE(game.cd.hasResponse);

    // After a ReadN has taken its first sector, GetlocL answers that sector's header.
    const std::uint32_t lba = testDisc().level2Lba;
    // ReadN (0x06) at level2Lba starts the controller reading and the stream at that LBA.
    EXPECT_EQ(cd.command(Form::control, 0x06, bcdPosition(lba)), 1u);
    EXPECT_TRUE(game.cdController.reading());
    EXPECT_EQ(game.cdController.headLba(), lba);
    EXPECT_TRUE(game.cd.streamActive);
    ASSERT_TRUE(game.cdController.reachNextSector());
    EXPECT_EQ(cd.command(Form::lowLevel, 0x10, {}), 0u);
    // After a sector is taken, GetlocL returns the 8 bytes that follow the raw sector's first 12,
    // which is the sector's header.
    EXPECT_EQ(cd.machine.bytes(kResult, 8), slice(cd.machine.rawSector(lba), 12, 8));

    // CdControlF has no result buffer: a2 is not written.
    cd.machine.put(kResult, filled);
    EXPECT_EQ(cd.command(Form::controlFire, 0x13, {}, kResult), 1u);
    EXPECT_EQ(cd.machine.bytes(kResult, 8), filled);

    // Pause ends the stream; the library's mode variable follows Setmode.
    EXPECT_EQ(cd.command(Form::control, 0x09, {}), 1u);
    EXPECT_FALSE(game.cd.streamActive);
    EXPECT_EQ(cd.command(Form::control, 0x0E, {0x80}), 1u);
    EXPECT_EQ(game.cdController.mode(), 0x80);
    EXPECT_EQ(cd.machine.core().mem_r8(cd.machine.symbol("cd_mode")), 0x80u);
}

TEST(StockRead, TheModeChoosesWhichBytesOfEachSectorLand) {
    struct Case {
        unsigned mode;
        std::size_t bytes;
        std::size_t offset;
    };
    // Each case gives the bytes per sector and where they start in the raw sector: 0x00 and 0x80
    // take 2048 from 24, 0x20 takes 2340 from 12, and 0x10 takes 2328 from 24, even when 0x20 is
    // also set, as in 0x30.
    for (const Case c : {Case{0x00, 2048, 24}, Case{0x80, 2048, 24}, Case{0x20, 2340, 12}, Case{0x10, 2328, 24},
                         Case{0x30, 2328, 24}}) {
        SCOPED_TRACE(c.mode);
        NativeLibrary cd;
        const std::uint32_t lba = testDisc().level1Lba;
        cd.setloc(lba);
        EXPECT_EQ(cd.read(2, kDestination, c.mode), 1u);
        Bytes expected = slice(cd.machine.rawSector(lba), c.offset, c.bytes);
        append(expected, slice(cd.machine.rawSector(lba + 1), c.offset, c.bytes));
        EXPECT_EQ(cd.machine.bytes(kDestination, 2 * c.bytes), expected);
        // A successful read moves the position past the sectors it read, and its landing counts
        // both sectors' bytes.
        EXPECT_EQ(cd.machine.cd().stockLba, static_cast<std::int32_t>(lba + 2)) << "the next read follows on";
        ASSERT_EQ(cd.machine.runtime().landings.size(), 1u);
        EXPECT_EQ(cd.machine.runtime().landings[0].bytes, 2 * c.bytes);
    }
}

TEST(StockRead, AReadThatFailsPartWayKeepsWhatLandedAndItsPosition) {
    NativeLibrary cd;
    // The disc's last sector, so a 3-sector read runs off the end after one sector.
    const std::uint32_t last = testDisc().sectors - 1;
    const Bytes untouched(3 * 2048, 0x5A);
    cd.machine.put(kDestination, untouched);
    cd.setloc(last);
    // The failed read returns 0 and leaves the first sector's 2048 bytes in place with the 0x5A
    // filler after them; the position is not advanced and no landing is recorded.
    std::vector<std::string> lines = captureLines("", [&] { EXPECT_EQ(cd.read(3, kDestination, 0), 0u); });
    EXPECT_EQ(linesStartingWith(lines, "[cd:error]"),
              (std::vector<std::string>{fmt::format(
                  "[cd:error] CdRead: LBA {} unreadable at sector 1/3; 1 sector(s) delivered, the rest not written",
                  last + 1)}));
    Bytes expected = slice(cd.machine.rawSector(last), 24, 2048);
    append(expected, slice(untouched, 0, 2 * 2048));
    EXPECT_EQ(cd.machine.bytes(kDestination, 3 * 2048), expected);
    EXPECT_EQ(cd.machine.cd().stockLba, static_cast<std::int32_t>(last));
    EXPECT_TRUE(cd.machine.runtime().landings.empty());

    // CdGetSector runs off the disc's end the same way.
    cd.machine.put(kDestination, untouched);
    cd.setloc(last);
    // 1000 words is 4000 bytes; only 2340 can come from the last sector, so the other 1660 keep
    // the filler and the call returns 1.
    lines = captureLines("", [&] { EXPECT_EQ(cd.getSector(kDestination, 1000), 1u); });
    EXPECT_EQ(
        linesStartingWith(lines, "[cd:error]"),
        (std::vector<std::string>{fmt::format(
            "[cd:error] CdGetSector: LBA {} unreadable; 2340 of 4000 bytes delivered, rest not written", last + 1)}));
    expected = slice(cd.machine.rawSector(last), 12, 2340);
    append(expected, slice(untouched, 2340, 4000 - 2340));
    EXPECT_EQ(cd.machine.bytes(kDestination, 4000), expected);

    // A read that cannot fit main RAM is refused before anything is written.
    cd.setloc(testDisc().level1Lba);
    lines = captureLines("", [&] {
        EXPECT_EQ(cd.read(2, 0x801FF800, 0), 0u);
        EXPECT_EQ(cd.read(0x80000000, kDestination, 0), 0u);
        EXPECT_EQ(cd.getSector(0x801FFFF0, 8), 1u);
    });
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "[cd:error] CdRead(2 sectors x 2048 bytes) -> 0x801FF800 does not fit guest main RAM; "
                         "nothing read",
                         "[cd:error] CdRead(2147483648 sectors x 2048 bytes) -> 0x80100000 does not fit guest main "
                         "RAM; nothing read",
                         "[cd:error] CdGetSector(dest=0x801FFFF0, 8 words) does not fit guest main RAM; nothing "
                         "delivered"}));
    // Even the first 2048 bytes, which would have fit, stay zero, because the check happens before
    // anything is written.
    EXPECT_EQ(cd.machine.bytes(0x801FF800, 2048), Bytes(2048, 0));
}

TEST(StockSearchFile, PositionsTheNextSectorAndAnswersZeroForAMissingFile) {
    NativeLibrary cd;
    const std::uint32_t record = 0x80180100;
    std::vector<std::string> lines =
        captureLines("", [&] { EXPECT_EQ(cd.searchFile(record, "\\DATA\\LEVEL9.BIN;1"), 0u); });
    EXPECT_EQ(lines,
              (std::vector<std::string>{"[cd:error] CdSearchFile: '/DATA/LEVEL9.BIN;1' not found on the disc image: "
                                        "'LEVEL9.BIN;1' is not in directory 'DATA'"}));

    // A search repositions CdGetSector even in the middle of a buffered sector.
    cd.setloc(testDisc().level1Lba);
    // The 8 words leave the rest of a level1 sector buffered, yet the search makes the next
    // CdGetSector start at level2's header.
    EXPECT_EQ(cd.getSector(kDestination, 8), 0u);
    EXPECT_EQ(cd.searchFile(record, "\\DATA\\LEVEL2.BIN;1"), record);
    EXPECT_EQ(cd.getSector(kDestination, 8), 0u);
    EXPECT_EQ(cd.machine.bytes(kDestination, 32), slice(cd.machine.rawSector(testDisc().level2Lba), 12, 32));

    // A search alone positions CdRead at the file's first sector.
    EXPECT_EQ(cd.searchFile(record, "\\DATA\\LEVEL1.BIN;1"), record);
    EXPECT_EQ(cd.read(1, kDestination, 0), 1u);
    EXPECT_EQ(cd.machine.bytes(kDestination, 2048), slice(testDisc().level1, 0, 2048));
}

TEST(StockLanding, ALandingInTheTitlesCodeWindowBecomesItsCodeImage) {
    NativeLibrary cd;
    // The window is in physical addresses; kDestination 0x80100000 folds to 0x100000, so the
    // 2-sector landing covers the window exactly.
    cd.machine.runtime().window = {0x100000, 0x100000 + 2 * 2048};
    cd.setloc(testDisc().level1Lba);
    EXPECT_EQ(cd.read(2, kDestination, 0), 1u);
    const std::optional<psx::cpu::ImageIdentity> image = cd.machine.core().imageCatalog().resolve(kDestination);
    ASSERT_TRUE(image.has_value());
    const auto description = cd.machine.core().imageCatalog().describe(*image);
    ASSERT_TRUE(description.has_value());
    // rfind with position 0 only checks that the name starts with the prefix.
    EXPECT_EQ(description->name.rfind("guest-code-module SHA-256 ", 0), 0u) << description->name;
}

TEST(StockLibcd, BindingServesEachRoutineAndHoldsTheHeadOnlyForNativelyPacedCallbacks) {
    LibcdMachine machine;
    psx::cd::StockLibcd paced;
    machine.describeFixture(paced);
    paced.bind(machine.game().cd, machine.game().cdController, machine.game().platformHle);
    EXPECT_EQ(machine.cd().library, &paced);
    // StockLibcd bound as-is sets the CD state's library pointer and makes the head wait for the
    // guest.
    EXPECT_TRUE(machine.game().cdController.headWaitsForGuest());
    const psx::hle::PlatformHle& services = machine.game().platformHle;
    EXPECT_NE(services.lookup(paced.control), nullptr);
    // control and controlB share one service, while the command routine has a different one.
    EXPECT_EQ(services.lookup(paced.control), services.lookup(paced.controlB));
    EXPECT_NE(services.lookup(paced.control), services.lookup(paced.command));

    LibcdMachine titleMachine;
    psx::cd::GuestInterruptLibcd title;
    titleMachine.describeFixture(title);
    // With the three control entries zeroed before bind, the head does not wait, six routines are
    // registered, and CdControl has no service.
    title.control = title.controlB = title.controlFire = 0;
    title.bind(titleMachine.game().cd, titleMachine.game().cdController, titleMachine.game().platformHle);
    EXPECT_FALSE(titleMachine.game().cdController.headWaitsForGuest());
    EXPECT_EQ(titleMachine.game().platformHle.count, 6);
    EXPECT_EQ(titleMachine.game().platformHle.lookup(titleMachine.symbol("CdControl")), nullptr);
}

}  // namespace
