// The store watch on a machine with the executor's routines program: what
// it catches, how it shows addresses, its limit, its verbs and its knobs.
#include "psx/debug/StoreWatch.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "cpu/guest_call.h"
#include "keplin/cvar.h"
#include "psx/cpu/psx_exe.h"
#include "psx/debug/CommandArgs.h"
#include "psx/game/Game.h"
#include "psx/hle/gpr.h"
#include "support/guest_program.h"
#include "support/log_capture.h"
#include "support/null_runtime.h"

namespace {

using psx::cpu::ExecutableWriteSource;
using testsupport::LogCapture;

// Used as the return address of the guest call; the same value is expected in the hit line's ra=
// text.
constexpr unsigned kHalt = 0x80010000;
constexpr unsigned kPatch = 0x80010030;  // rewrites a word of its own program
constexpr unsigned kStackTop = 0x801FFF00;
constexpr auto kStore = ExecutableWriteSource::mapped_store;

class Watch : public ::testing::Test {
protected:
    // Keeps only hit lines, those containing "[cw] #", and cuts each to begin at its "#n" counter;
    // arm lines and register-dump lines are left out.
    std::vector<std::string> watchLines(const LogCapture& log) const {
        std::vector<std::string> lines;
        for (const std::string& line : log.lines()) {
            if (line.find("[cw] #") != std::string::npos) {
                lines.push_back(line.substr(line.find("[cw] ") + 5));
            }
        }
        return lines;
    }
    // Runs one debug command. The reply is the last text the command's callback gave, or empty if
    // it gave none.
    std::string verb(std::string_view line) {
        std::string reply;
        game->debugCommands.run(psx::debug::CommandArgs(line), [&](std::string_view text) { reply = text; });
        return reply;
    }

    // game is declared first, so it exists when core binds to its machine.
    std::unique_ptr<Game> game = testsupport::makeGame();
    Core& core = game->core;
};

// The watch range [80100000,80100010) is half-open and compared by physical address. The uncached
// and user-segment stores hit and are logged in the cached segment, while 80100010, the exclusive
// end, does not hit. pc reads 00000000 because no guest code runs, ra and sp are the registers set
// here, and values are padded to eight hex digits.
TEST_F(Watch, ComparesPhysicalAddressesAndShowsMainRamInTheCachedSegment) {
    core.storeWatch.arm({0x80100000, 0x80100010});
    core.gpr(Core::kRegRa) = 0x80012345;
    core.gpr(Core::kRegSp) = kStackTop;
    LogCapture log;
    core.mem_w32(0xA0100004, 0xDEADBEEF, kStore);  // uncached segment
    core.mem_w8(0x00100008, 0x7F, kStore);         // user segment
    core.mem_w16(0x80100010, 1, kStore);           // just past the end
    core.mem_w32(0x80700000, 2, kStore);           // a mirror of the range's first bytes...
    EXPECT_EQ(watchLines(log), (std::vector<std::string>{
                                   "#1 f0 store w4 [80100004]=DEADBEEF pc=00000000 ra=80012345 sp=801FFF00",
                                   "#2 f0 store w1 [80100008]=0000007F pc=00000000 ra=80012345 sp=801FFF00",
                               }))
        << "...is another physical address";
    EXPECT_EQ(core.storeWatch.hits(), 2u);
}

// The scratchpad store through 9F800012 is shown at its physical address, 1F800012. The eight-byte
// span at 1F80000C covers 0C to 13, but only bytes 10 to 13 fall inside; each is logged as its own
// one-byte hit, so byte 10 is bytes[4] = 5. Only the first 40 characters, up to "pc=00", are
// compared.
TEST_F(Watch, TheScratchpadShowsPhysicalAndSpanWritesReportTheirBytesInside) {
    core.storeWatch.arm({0x1F800010, 0x1F800020});
    LogCapture log;
    core.mem_w16(0x9F800012, 0xBEEF, kStore);
    const std::array<unsigned char, 8> bytes{1, 2, 3, 4, 5, 6, 7, 8};
    core.mem_write(0x1F80000C, bytes, kStore);
    const std::vector<std::string> lines = watchLines(log);
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_EQ(lines[0].substr(0, 40), "#1 f0 store w2 [1F800012]=0000BEEF pc=00");
    for (unsigned i = 0; i < 4; ++i) {
        EXPECT_EQ(lines[1 + i].substr(0, 40),
                  fmt::format("#{} f0 store w1 [1F8000{:02X}]=0000000{} pc=00", 2 + i, 0x10 + i, 5 + i));
    }
}

// Loads the routines program, arms a watch over [80010000,80011000) and calls the patching
// routine, which stores into its own program. The first hit's pc, parsed from the eight hex digits
// after "pc=", must lie inside the program. The line must also carry the ra and sp set before the
// call.
TEST_F(Watch, GuestCodeIsShownWithTheRegistersItRunsWith) {
    const psx::cpu::PsxExeLoad load =
        psx::cpu::loadPsxExeImage(core, testsupport::guestExecutable("exec_routines"), "exec_routines");
    ASSERT_TRUE(load.ok) << load.error;
    core.storeWatch.arm({0x80010000, 0x80011000});
    core.gpr(Core::kRegSp) = kStackTop;
    core.gpr(Core::kRegRa) = kHalt;
    core.gpr(psx::hle::gpr::kA0) = 0x42;
    LogCapture log;
    EXPECT_TRUE(psx::cpu::dispatchGuest(core, kPatch, {1'000'000, 1'000'000}, "test").returned());
    const std::vector<std::string> lines = watchLines(log);
    ASSERT_FALSE(lines.empty());
    const std::string& line = lines.front();
    const unsigned pc = std::stoul(line.substr(line.find("pc=") + 3, 8), nullptr, 16);
    EXPECT_GE(pc, 0x80010000u) << line;
    EXPECT_LT(pc, 0x80011000u) << "a block of the program that stores: " << line;
    EXPECT_NE(line.find("ra=80010000 sp=801FFF00"), std::string::npos) << line;
}

// Arming by verb echoes and logs the range. 65 stores into 64 words (the 65th reuses the first)
// log only the first 64 hits, the last numbered #64, while hits counts all 65. Re-arming resets
// the count, and its reply echoes the range as typed while the log shows the cached segment.
// unwatch disarms, and each malformed watch command gets the usage reply without arming.
TEST_F(Watch, HitsBeyondTheLimitAreCountedNotLogged) {
    LogCapture log;
    EXPECT_EQ(verb("watch 80100000 80100100"), "watch [80100000,80100100)");
    EXPECT_TRUE(log.contains("[cw] watch [80100000,80100100)"));
    for (unsigned i = 0; i < 65; ++i) {
        core.mem_w32(0x80100000 + 4 * (i % 64), i, kStore);
    }
    EXPECT_EQ(watchLines(log).size(), 64u);
    EXPECT_EQ(watchLines(log).back().substr(0, 5), "#64 f");
    EXPECT_EQ(verb("hits"), "watch hits=65");

    EXPECT_EQ(verb("watch A0100000 A0100004"), "watch [A0100000,A0100004)") << "as typed";
    EXPECT_TRUE(log.contains("[cw] watch [80100000,80100004)")) << "the log shows the cached segment";
    EXPECT_EQ(verb("hits"), "watch hits=0") << "arming starts the count again";
    EXPECT_EQ(verb("unwatch"), "unwatch");
    EXPECT_FALSE(core.storeWatch.armed());
    for (const std::string_view line : {"watch", "watch 80100000", "watch 80100000 zz"}) {
        EXPECT_EQ(verb(line), "usage: watch <lo-hex> <hi-hex>") << line;
    }
    EXPECT_FALSE(core.storeWatch.armed());
}

// Sets a knob for the machines built while it lives.
class Knob {
public:
    // Applies the value on the runtime layer of the named cvar and clears that layer when the
    // object goes out of scope; the name must be a registered cvar. Copying is deleted, so the
    // layer is cleared only once.
    Knob(const char* name, std::string_view value) : var_(keplin::cvar::find(name)) {
        EXPECT_TRUE(var_->apply(value, keplin::cvar::Layer::runtime)) << name;
    }
    ~Knob() { var_->clear(keplin::cvar::Layer::runtime); }
    Knob(const Knob&) = delete;
    Knob& operator=(const Knob&) = delete;

private:
    keplin::cvar::VarBase* var_;
};

// Knobs are read when a machine is built, so each is set before makeCore. The inner block's knob
// is cleared at its closing brace, before the second range is set; that range takes a 0x prefix on
// lo and none on hi. With a limit of 1, only the first of two stores is logged while hits still
// reach 2. ORVANTA_CW_GPR adds one register-dump line for the logged hit, where register 29 shows
// as sp.
TEST(StoreWatchKnobs, AMachineArmsTheConfiguredWatchOrSaysWhyNot) {
    {
        const Knob range("ORVANTA_CW", "zz");
        LogCapture log;
        const std::unique_ptr<Core> core = testsupport::makeCore();
        EXPECT_TRUE(log.contains("[cw:error] ORVANTA_CW='zz' is not a 'lo,hi' pair; no watch is armed"));
        EXPECT_FALSE(core->storeWatch.armed());
    }
    const Knob range("ORVANTA_CW", "0x80100000,80100010");
    const Knob limit("ORVANTA_CW_MAX", "1");
    const Knob registers("ORVANTA_CW_GPR", "1");
    LogCapture log;
    const std::unique_ptr<Core> core = testsupport::makeCore();
    EXPECT_TRUE(log.contains("[cw] watch [80100000,80100010)"));
    core->gpr(29) = 0x801FFF00;
    core->mem_w32(0x80100000, 1, kStore);
    core->mem_w32(0x80100004, 2, kStore);
    EXPECT_EQ(log.count("[cw] #"), 1u) << "the limit of one";
    EXPECT_EQ(core->storeWatch.hits(), 2u);
    ASSERT_EQ(log.count("[cw]   gprs: zero=00000000 at=00000000"), 1u);
    EXPECT_TRUE(log.contains(" sp=801FFF00 fp=00000000 ra=00000000"));
}

}  // namespace
