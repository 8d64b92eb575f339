/*
 * Checks PS-X EXE parsing and loading and the BIOS LoadExec call built on them. A table of header
 * variants, each built by makeExe and optionally grown or cut, pins the parser's decision and its
 * exact error text. Loads are then checked for registers, copied text and the image catalog's
 * record, including replacement on reload. The LoadExec fixture writes a filename into guest
 * memory, calls function 0x51 of table A, and reads the result from v0. A FileReader lambda stands
 * in for the disc.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bios_machine.h"
#include "cpu/ExecutionControl.h"
#include "cpu/ImageCatalog.h"
#include "psx/cpu/psx_exe.h"
#include "psx/hle/bios_load_exec.h"
#include "psx_exe_builder.h"

namespace {

using hletest::BiosMachine;
using hletest::captureLines;
using hletest::ExeFields;
using hletest::makeExe;

// One row of the parser table: a header variant, a size adjustment and the exact error expected.
struct ParseCase {
    const char* what;
    ExeFields fields;
    int sizeChange;     // bytes added to or cut from the whole file
    const char* error;  // empty: accepted
};

TEST(PsxExeImage, ChecksEveryHeaderFieldInOrder) {
    // With text at 0x80010000, 0x1F0000 bytes end exactly at 0x80200000, the end of 2 MiB of RAM,
    // and 0x1F0004 pass it. The default 0x800-byte text's last word is 0x800107FC, so an entry
    // there is accepted and 0x80010800 is not. File bytes past the text are allowed up to a 2 MiB
    // payload. Stack base 0x801FFF00 plus 0x100 likewise ends at 0x80200000.
    const std::vector<ParseCase> cases = {
        {"exact size", {}, 0, ""},
        {"one byte short", {}, -1, "truncated PS-X EXE text payload"},
        {"the header alone", {}, -0x800, "truncated PS-X EXE text payload"},
        {"a payload of 2 MiB", {.textSize = 0x1F0000}, 0x10000, ""},
        {"a payload a byte past 2 MiB",
         {.textSize = 0x1F0000},
         0x10001,
         "PS-X EXE size must contain the 0x800-byte header and fit main RAM"},
        {"a four-byte text", {.textSize = 4}, 0, ""},
        {"a three-byte text", {.textSize = 3}, 0, "PS-X EXE text must be aligned and fit contiguous main RAM"},
        {"text to the end of RAM", {.textSize = 0x1F0000}, 0, ""},
        {"text past the end of RAM",
         {.textSize = 0x1F0004},
         0,
         "PS-X EXE text must be aligned and fit contiguous main RAM"},
        {"KUSEG text", {.entry = 0x00010000, .textAddress = 0x00010000}, 0, ""},
        {"KSEG1 text", {.entry = 0xA0010000, .textAddress = 0xA0010000}, 0, ""},
        {"KSEG2 text", {.textAddress = 0xC0010000}, 0, "PS-X EXE text must be aligned and fit contiguous main RAM"},
        {"text past RAM", {.textAddress = 0x80210000}, 0, "PS-X EXE text must be aligned and fit contiguous main RAM"},
        {"unaligned text", {.textAddress = 0x80010002}, 0, "PS-X EXE text must be aligned and fit contiguous main RAM"},
        {"entry at the text end",
         {.entry = 0x80010800},
         0,
         "PS-X EXE entry instruction must lie inside its loaded text"},
        {"entry on the last word", {.entry = 0x800107FC}, 0, ""},
        {"gp past RAM", {.gp = 0x80200000}, 0, "PS-X EXE global pointer is not null or mapped main RAM"},
        {"stack top at the end of RAM", {.stackBase = 0x801FFF00, .stackOffset = 0x100}, 0, ""},
        {"stack top past RAM",
         {.stackBase = 0x801FFF00, .stackOffset = 0x104},
         0,
         "PS-X EXE stack base plus offset must be aligned and inside main RAM"},
        {"stack offset alone", {.stackOffset = 0x100}, 0, "PS-X EXE stack offset has no stack base"},
    };
    // Each row must give its exact error and an ok flag that is true only when that error is
    // empty.
    for (const ParseCase& c : cases) {
        std::vector<std::uint8_t> file = makeExe(c.fields);
        // Going through long lets a negative change shrink the file; -0x800 leaves the header
        // alone.
        file.resize(static_cast<std::size_t>(static_cast<long>(file.size()) + c.sizeChange));
        const psx::cpu::PsxExeImage image = psx::cpu::parsePsxExeImage(file);
        EXPECT_EQ(image.error, c.error) << c.what;
        EXPECT_EQ(image.ok, std::string(c.error).empty()) << c.what;
    }
    std::vector<std::uint8_t> file = makeExe({});
    // Index 3 is the 'X' of the magic, so only the magic check can fail.
    file[3] = 'x';
    EXPECT_EQ(psx::cpu::parsePsxExeImage(file).error, "invalid PS-X EXE magic");
    // One byte short of the 0x800-byte header.
    EXPECT_EQ(psx::cpu::parsePsxExeImage(std::vector<std::uint8_t>(0x7FF)).error,
              "PS-X EXE size must contain the 0x800-byte header and fit main RAM");
}

TEST(PsxExeImage, ATopLevelLoadCopiesTheTextAndSetsTheRegisters) {
    BiosMachine machine;
    Core& core = machine.core();
    // The header names no stack, so the default stack applies.
    const std::vector<std::uint8_t> file = makeExe({.entry = 0x80010100, .gp = 0x80018000});
    // The load sets pc from the entry and gp from the header, and with no stack given it puts sp
    // and fp at 0x801FFFF0.
    const psx::cpu::PsxExeLoad load = psx::cpu::loadTopLevelPsxExe(core, file, "boot");
    ASSERT_TRUE(load.ok) << load.error;
    EXPECT_EQ(core.pc(), 0x80010100u);
    EXPECT_EQ(core.gpr(hletest::kGp), 0x80018000u);
    EXPECT_EQ(core.gpr(hletest::kSp), 0x801FFFF0u);
    EXPECT_EQ(core.gpr(hletest::kFp), 0x801FFFF0u);
    EXPECT_EQ(core.gpr(hletest::kRa), 0xDEAD0000u);
    // The last text word carries makeExe's 0x5A fill, so the whole text was copied.
    EXPECT_EQ(core.mem_r32(0x800107FC), 0x5A5A5A5Au);
    // An address inside the text resolves to the identity this load reported.
    EXPECT_EQ(core.imageCatalog().resolve(0x80010400), load.identity);
    // A load with an empty name is refused.
    EXPECT_FALSE(psx::cpu::loadPsxExeImage(core, file, "").ok);
    // The file is copied into RAM and loaded from there, which is refused because the source span
    // lies inside the destination RAM.
    std::copy(file.begin(), file.end(), core.ram.begin() + 0x100000);
    EXPECT_EQ(psx::cpu::loadPsxExeImage(core, std::span(core.ram.data() + 0x100000, file.size()), "alias").error,
              "PS-X EXE input span aliases destination RAM or overflows its address range");
}

TEST(PsxExeImage, LoadingOneExecutableAgainReplacesItsImage) {
    BiosMachine machine;
    Core& core = machine.core();
    const std::vector<std::uint8_t> file = makeExe({});
    psx::cpu::PsxExeLoad previous = psx::cpu::loadPsxExeImage(core, file, "again");
    ASSERT_TRUE(previous.ok) << previous.error;
    const std::size_t images = core.imageCatalog().activeCount();
    // Each reload must retire the image it covers, or the catalog would grow by one per load.
    // After 100 reloads the count is back where it was, and the text resolves to the last
    // identity.
    for (int load = 0; load < 100; ++load) {
        const psx::cpu::PsxExeLoad next = psx::cpu::loadPsxExeImage(core, file, "again");
        ASSERT_TRUE(next.ok) << next.error;
        EXPECT_FALSE(core.imageCatalog().describe(previous.identity)) << "the covered image left the catalog";
        previous = next;
    }
    EXPECT_EQ(core.imageCatalog().activeCount(), images);
    EXPECT_EQ(core.imageCatalog().resolve(0x80010400), previous.identity);
}

// Guest address where the filename strings are written.
constexpr unsigned kName = 0x80030000;

// LoadExec of the name at kName with the given stack, through a reader that
// serves one file and records the paths it was asked for.
class LoadExec : public ::testing::Test {
protected:
    // v0 is preset to 0x1234 so a call that never sets v0 cannot pass for a 0 or -1 result. The
    // helper records the log lines in lines and returns v0.
    unsigned loadExec(const std::string& name, unsigned stackBase = 0, unsigned stackOffset = 0) {
        machine.putString(kName, name);
        machine.core().gpr(hletest::kV0) = 0x1234;
        lines = captureLines("", [&] { machine.call('A', 0x51, {kName, stackBase, stackOffset}); });
        EXPECT_TRUE(machine.served());
        return machine.core().gpr(hletest::kV0);
    }

    BiosMachine machine;
    // The bytes the reader hands out. Tests may replace them between calls, because the reader
    // copies them only when asked.
    std::vector<std::uint8_t> served = makeExe({.entry = 0x80010010, .gp = 0x80012000});
    std::vector<std::string> asked;
    // Only the exact path \SECOND.EXE;1 succeeds. Any other is refused with "not on this disc",
    // which then appears in the logged refusal.
    Hle::FileReader reader = [this](const char* path, std::vector<std::uint8_t>& bytes, std::string& refusal) {
        asked.emplace_back(path);
        if (asked.back() != "\\SECOND.EXE;1") {
            refusal = "not on this disc";
            return false;
        }
        bytes = served;
        return true;
    };
    std::vector<std::string> lines;
};

TEST_F(LoadExec, LoadsTheNamedExecutableFromTheDiscAndEndsTheRunAtItsEntry) {
    // Binding the reader is what gives this Core a CD device for LoadExec.
    machine.hle().loadExecReader = reader;
    machine.core().gpr(hletest::kRa) = 0x80011230;
    EXPECT_EQ(loadExec("cdrom:\\SECOND.EXE;1"), 0u);
    // The cdrom: prefix is stripped before the reader is asked.
    EXPECT_EQ(asked, (std::vector<std::string>{"\\SECOND.EXE;1"}));
    EXPECT_EQ(lines, (std::vector<std::string>{"[hle] LoadExec 'cdrom:\\SECOND.EXE;1': loaded at 0x80010000, "
                                               "entry 0x80010010, gp 0x80012000, sp 0x801FFFF0"}));
    // A successful LoadExec ends the run with a pending guest_return exit whose pc is the new
    // entry.
    const auto& pending = machine.core().executionControl().pending();
    ASSERT_TRUE(pending);
    EXPECT_EQ(pending->reason, psx::cpu::ExecutionExitReason::guest_return);
    EXPECT_EQ(pending->pc, 0x80010010u);
    EXPECT_EQ(machine.core().mem_r32(0x80010000), 0x5A5A5A5Au);
}

TEST_F(LoadExec, ACallerStackReplacesTheExecutables) {
    machine.hle().loadExecReader = reader;
    // Base 0x801FFF00 plus offset 0xF0 gives 0x801FFFF0 for sp and fp. The forward slash must
    // reach the reader as a backslash, since only \SECOND.EXE;1 is served.
    EXPECT_EQ(loadExec("cdrom:/SECOND.EXE;1", 0x801FFF00, 0xF0), 0u);
    EXPECT_EQ(machine.core().gpr(hletest::kSp), 0x801FFFF0u);
    EXPECT_EQ(machine.core().gpr(hletest::kFp), 0x801FFFF0u);
    // The reader refuses the unprefixed name below, so this executable is never loaded and v0 is
    // -1.
    served = makeExe({.entry = 0x80010010, .stackBase = 0x80100000});
    EXPECT_EQ(loadExec("SECOND.EXE;1"), 0xFFFFFFFFu);
    EXPECT_EQ(asked.back(), "SECOND.EXE;1") << "a name without a device prefix is used whole";
}

TEST_F(LoadExec, RefusesBadRequestsLeavingEverythingButV0) {
    // A distinct sp lets the test check afterwards that refusals leave it alone.
    machine.core().gpr(hletest::kSp) = 0x801FF000;
    const std::string longName = "cdrom:\\" + std::string(248, 'N');
    struct Case {
        std::string name;
        unsigned stackBase;
        unsigned stackOffset;
        bool bound;
        std::string reason;
    };
    // 0xFFFFFFF0 plus 0x20 wraps past 32 bits and is refused like a stack outside memory. The
    // 255-byte name passes the length check and fails only at the reader, whose reason is quoted.
    const std::vector<Case> cases = {
        {"", 0, 0, true, "the filename pointer 0x80030000 is empty or unreadable"},
        {longName + "X", 0, 0, true, "the filename at 0x80030000 exceeds 255 bytes"},
        {"cdrom:\\SECOND.EXE;1", 0x1F800000, 0x400, true,
         "its stack (base 0x1F800000, offset 0x400) is not guest memory"},
        {"cdrom:\\SECOND.EXE;1", 0xFFFFFFF0, 0x20, true,
         "its stack (base 0xFFFFFFF0, offset 0x20) is not guest memory"},
        {"cdrom:\\SECOND.EXE;1", 0, 0, false,
         "no CD device is bound to this Core, so 'cdrom:\\SECOND.EXE;1' cannot be read"},
        {longName, 0, 0, true,
         "'" + longName + "' is not readable from the disc as \\" + std::string(248, 'N') + ": not on this disc"},
    };
    for (const Case& c : cases) {
        // An empty FileReader stands for a Core with no CD device bound.
        machine.hle().loadExecReader = c.bound ? reader : Hle::FileReader{};
        EXPECT_EQ(loadExec(c.name, c.stackBase, c.stackOffset), 0xFFFFFFFFu) << c.name;
        EXPECT_EQ(lines, (std::vector<std::string>{"[hle:error] LoadExec refused: " + c.reason})) << c.name;
    }
    // The reader succeeds here, so the refusal comes from the parser, and its text is quoted after
    // the name.
    served = makeExe({.textSize = 0x1F0004});
    machine.hle().loadExecReader = reader;
    EXPECT_EQ(loadExec("cdrom:\\SECOND.EXE;1"), 0xFFFFFFFFu);
    EXPECT_EQ(lines.back(),
              "[hle:error] LoadExec refused: 'cdrom:\\SECOND.EXE;1': PS-X EXE text must be aligned and "
              "fit contiguous main RAM");
    // After all these refusals sp is unchanged and no exit is pending.
    EXPECT_EQ(machine.core().gpr(hletest::kSp), 0x801FF000u);
    EXPECT_FALSE(machine.core().executionControl().pending());

    // A filename pointer in device space counts as unmapped memory.
    lines = captureLines("", [&] { machine.call('A', 0x51, {0x1F801000, 0, 0}); });
    EXPECT_EQ(lines, (std::vector<std::string>{"[hle:error] LoadExec refused: the filename at 0x1F801000 runs into "
                                               "unmapped memory"}));
    EXPECT_EQ(machine.core().gpr(hletest::kV0), 0xFFFFFFFFu) << "a name in device space is unreadable";

    // Fifteen N's fill up to 0x807FFFFE and 0x807FFFFF gets one more, so the name has no NUL
    // before the address range ends.
    machine.putString(0x807FFFF0, std::string(15, 'N'));
    machine.core().mem_w8(0x807FFFFF, 'N', hletest::kMapped);
    lines = captureLines("", [&] { machine.call('A', 0x51, {0x807FFFF0, 0, 0}); });
    EXPECT_EQ(lines, (std::vector<std::string>{"[hle:error] LoadExec refused: the filename at 0x807FFFF0 runs into "
                                               "unmapped memory"}));
    EXPECT_EQ(machine.core().gpr(hletest::kV0), 0xFFFFFFFFu) << "a name that runs off the end of RAM";
}

}  // namespace
