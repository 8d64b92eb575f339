/*
 * Checks the HLE printf formatter by placing a format string and arguments where guest code would,
 * then calling formatGuestPrintf directly. It also checks the BIOS entries that print a guest line
 * to the log. The tables pin the conversions, the flags passed on to the host formatter, the specs
 * copied literally, the 1023-character cap and the text printed in place of an unreadable string.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bios_machine.h"
#include "psx/hle/bios_printf.h"

namespace {

using hletest::BiosMachine;
using hletest::kMapped;

// Guest addresses for the format string, a %s argument and the stack that holds the extra
// arguments.
constexpr unsigned kFormat = 0x80020000;
constexpr unsigned kText = 0x80021000;
constexpr unsigned kStack = 0x80030000;

// printf(format, arguments...) as guest code calls it: the first three
// arguments in a1-a3, the rest on the stack from sp + 16.
std::string guestPrintf(BiosMachine& machine, const std::string& format, const std::vector<unsigned>& arguments) {
    Core& core = machine.core();
    machine.putString(kFormat, format);
    core.gpr(hletest::kSp) = kStack;
    for (unsigned i = 0; i < arguments.size(); ++i) {
        if (i < 3) {
            // Relies on a1, a2 and a3 having consecutive indices from kA1.
            core.gpr(hletest::kA1 + i) = arguments[i];
        } else {
            core.mem_w32(kStack + 16 + 4 * (i - 3), arguments[i], kMapped);
        }
    }
    // a0 carries the format pointer, as in the guest call.
    core.gpr(hletest::kA0) = kFormat;
    return psx::hle::formatGuestPrintf(core);
}

struct PrintfCase {
    std::string format;
    std::vector<unsigned> arguments;
    std::string expected;
};

TEST(BiosPrintf, FormatsTheConsolesConversionsWithTheirFlagsWidthAndPrecision) {
    // 0xFFFFFFFB prints as -5 under %d. Length modifiers each still take one 32-bit word, so %hhu
    // keeps all of 511. %e shows the integer 2 as 2.0, %08.3s prints the whole string unpadded,
    // and a %c of 0x100 adds nothing.
    const std::vector<PrintfCase> cases = {
        {"n=%d", {0xFFFFFFFB}, "n=-5"},
        {"%5.3d|%+i|% d", {7, 12, 3}, "  007|+12| 3"},
        {"%-4x|%04X|%o|%u", {255, 255, 8, 0xFFFFFFFF}, "ff  |00FF|10|4294967295"},
        {"%s and %c%%", {kText, 'Z'}, "hello and Z%"},
        {"[%08.3s]", {kText}, "[hello]"},
        {"%p %#x %e", {0x1234, 0x1234, 2}, "1234 0x1234 2.000000e+00"},
        {"%d %d %d %d %d", {1, 2, 3, 4, 5}, "1 2 3 4 5"},
        {"%ld %hhu %lld", {0xFFFFFFFF, 0x1FF, 9}, "-1 511 9"},
        {"a%cb", {0x100}, "ab"},
    };
    for (const PrintfCase& c : cases) {
        // A fresh machine for each case, so no register or stack word carries over.
        BiosMachine machine;
        machine.putString(kText, "hello");
        EXPECT_EQ(guestPrintf(machine, c.format, c.arguments), c.expected) << c.format;
    }
}

// The host formatter gets only the flags C defines for its conversion: '#' on
// o, x, X (p prints as x) and the floating ones; '+' and ' ' on signed and
// floating ones; '-' and '0' on all. No flag leaves the output to chance.
TEST(BiosPrintf, PassesOnlyTheFlagsEachConversionDefines) {
    // '#' is dropped on %d and %u, and '+' and ' ' on the unsigned conversions. %#05u still
    // zero-pads to 00009, and %+05o gives 00010.
    const std::vector<PrintfCase> cases = {
        {"[%#5d|%#i|%+u|% 4u|%#05u]", {5, 0xFFFFFFFD, 7, 8, 9}, "[    5|-3|7|   8|00009]"},
        {"[%+x|% X|%#o|%#-6x|%+05o]", {255, 255, 8, 255, 8}, "[ff|FF|010|0xff  |00010]"},
        {"[%#p|%+p|%-+ #0p]", {0x1A, 0x1A, 0x1A}, "[0x1a|1a|0x1a]"},
        {"[%+e|% .1f|%#.0f]", {2, 3, 4}, "[+2.000000e+00| 3.0|4.]"},
    };
    for (const PrintfCase& c : cases) {
        BiosMachine machine;
        EXPECT_EQ(guestPrintf(machine, c.format, c.arguments), c.expected) << c.format;
    }
}

// Nothing the host formatter would act on reaches it: these are copied as
// they are and take no argument.
TEST(BiosPrintf, CopiesStarDollarAndNConversionsLiterally) {
    // %5% prints a bare %, and no literal spec consumes an argument, so the trailing %d still gets
    // the first one.
    const std::vector<PrintfCase> cases = {
        {"%n|%5n|%d", {42}, "%n|%5n|42"},
        {"%*d|%.*f|%d", {42}, "%*d|%.*f|42"},
        {"%1$d|%2$s|%d", {42}, "%1$d|%2$s|42"},
        {"%-k d", {1}, "%-k d"},
        {"%5%|%d", {3}, "%|3"},
    };
    for (const PrintfCase& c : cases) {
        BiosMachine machine;
        EXPECT_EQ(guestPrintf(machine, c.format, c.arguments), c.expected) << c.format;
    }
}

TEST(BiosPrintf, EndsAtAnUnfinishedOrOverlongSpecificationAndAt1023Characters) {
    BiosMachine machine;
    // An unfinished spec ends the output with what came before it.
    EXPECT_EQ(guestPrintf(machine, "ab%5", {1}), "ab");
    // The longer run of zeros makes the spec overlong and ends the output, while the shorter one
    // below still formats.
    EXPECT_EQ(guestPrintf(machine, "ab%000000000000000000000000000000d", {1}), "ab");
    EXPECT_EQ(guestPrintf(machine, "ab%00000000000000000000000000000d|", {7}), "ab7|");
    // Two 1000-wide fields would make 2000 characters, but output stops at 1023.
    EXPECT_EQ(guestPrintf(machine, "%1000d%1000d", {1, 2}).size(), 1023u);
    // A huge width and precision are cut to the same cap: 1022 zeros, then the digit.
    EXPECT_EQ(guestPrintf(machine, "%99999999999999999999.99999999d", {1}), std::string(1022, '0') + "1");
}

TEST(BiosPrintf, AStringThatRunsIntoUnmappedMemoryPrintsItsRefusalInItsPlace) {
    BiosMachine machine;
    machine.putString(0x807FFFFC, "abc");
    machine.core().mem_w8(0x807FFFFF, 'd', kMapped);  // no NUL before the end of RAM's last mirror
    // The refusal text takes the string's place, and the next conversion still reads its own
    // argument.
    EXPECT_EQ(guestPrintf(machine, "[%s] %d", {0x807FFFFC, 5}),
              "[<the string at 0x807FFFFC runs into unmapped memory>] 5");
    EXPECT_EQ(guestPrintf(machine, "[%s]", {0x1F801800}), "[<the string at 0x1F801800 runs into unmapped memory>]")
        << "device registers are never read as text";
}

TEST(BiosPrintf, PrintsOneGuestLineWithoutItsTrailingNewline) {
    BiosMachine machine;
    machine.putString(kFormat, "%d apples\n\n");
    machine.core().gpr(hletest::kA1) = 3;
    // Only one of the two trailing newlines is dropped, and v0 comes back 0.
    const auto lines = hletest::captureLines("guest", [&] { machine.call('A', 0x3F, {kFormat}); });
    EXPECT_TRUE(machine.served());
    EXPECT_EQ(machine.core().gpr(hletest::kV0), 0u);
    EXPECT_EQ(lines, (std::vector<std::string>{"[guest] 3 apples\n"}));

    machine.putString(kText, "plain text\n");
    // The B-table entry prints the string as it is, minus its newline.
    const auto printed = hletest::captureLines("guest", [&] { machine.call('B', 0x3F, {kText}); });
    EXPECT_EQ(printed, (std::vector<std::string>{"[guest] plain text"}));
    EXPECT_TRUE(hletest::captureLines("", [&] { machine.call('B', 0x3F, {kText}); }).empty());
}

}  // namespace
