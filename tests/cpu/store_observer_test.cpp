/*
 * Tests the store observer, which reports chosen store instructions as the guest executes them.
 * configureStoreObserver reads the ORVANTA_STORE_OBSERVE knob as a list of at most 8 hex store
 * PCs, refuses the whole list on any fault and logs what it watches. The executor's
 * configureStoreObserver arms with PCs and a callback, or disarms with an empty list and a null
 * callback. Once armed, each execution of a watched store is logged before and after it stores,
 * with register values. The report sums executions, address changes and JIT and fallback
 * instruction counts.
 */
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <array>
#include <string>
#include <vector>

#include "cpu/MipsrecExecutor.h"
#include "cpu/StoreObserver.h"
#include "cpu/guest_call.h"
#include "keplin/cvar.h"
#include "machine.h"
#include "mipsrec/opcode.h"

namespace {

using namespace psx::cpu;
using exectest::kBudget;
using testsupport::anyLineContains;
using testsupport::captureLines;
using testsupport::linesStartingWith;

constexpr unsigned kLoop = 0x80030000;
// The third word of kStoreLoop, the sw.
constexpr unsigned kLoopStore = kLoop + 8;

// Stores the count 3, 2, 1 at 0x80040000, 0x80040004, 0x80040008: one store
// instruction, three addresses.
constexpr std::array<std::uint32_t, 8> kStoreLoop = [] {
    using namespace mips;
    // The bne sits at word 4, so -3 lands at word 5 - 3 = 2, the sw. The delay slot advances t1 by
    // 4 on every pass, so the loop runs three times and stores 3, 2 and 1.
    return std::array<std::uint32_t, 8>{
        addiu(t0, zero, 3),  //
        lui(t1, 0x8004),     //
        sw(t0, 0, t1),       // the observed store
        addiu(t0, t0, -1),   //
        bne(t0, zero, -3),   //
        addiu(t1, t1, 4),    //
        jr(ra),              //
        nop,
    };
}();

// Sets the knob for its lifetime.
class StoreObserveKnob {
public:
    // Sets the value at the runtime layer, and the destructor clears it so later tests see the
    // knob unset; copying is deleted so one setting is cleared only once.
    explicit StoreObserveKnob(const char* value) : knob_(*keplin::cvar::find("ORVANTA_STORE_OBSERVE")) {
        EXPECT_TRUE(knob_.apply(value, keplin::cvar::Layer::runtime));
    }
    ~StoreObserveKnob() { knob_.clear(keplin::cvar::Layer::runtime); }
    StoreObserveKnob(const StoreObserveKnob&) = delete;
    StoreObserveKnob& operator=(const StoreObserveKnob&) = delete;

private:
    keplin::cvar::VarBase& knob_;
};

struct ObserveCase {
    const char* knob;
    bool armed;
    std::vector<std::string> lines;
};

TEST(StoreObserver, TheKnobArmsOrIsRefusedAsAWhole) {
    // An empty knob arms nothing and logs nothing. Nine PCs are one too many. A bad entry refuses
    // the whole list, valid entries included. 0x80010002 parses but the executor refuses it, and
    // the log shows the status. Spaces separate entries too, and a 0x prefix is accepted.
    const std::vector<ObserveCase> cases = {
        {"", false, {}},
        {"80010000,80010004,80010008,8001000C,80010010,80010014,80010018,8001001C,80010020",
         false,
         {"[store-observe:error] refusing ORVANTA_STORE_OBSERVE: more than 8 store PCs"}},
        {"80010000,zz", false, {"[store-observe:error] refusing ORVANTA_STORE_OBSERVE: not a list of hex store PCs"}},
        {"0x80010002", false, {"[store-observe:error] could not arm the store observer (status 1)"}},
        {"0x80010000 80010004",
         true,
         {"[store-observe] watching 2 store-instruction PC(s)", "[store-observe]   [0] store PC 0x80010000",
          "[store-observe]   [1] store PC 0x80010004"}},
    };
    for (const ObserveCase& c : cases) {
        SCOPED_TRACE(c.knob);
        StoreObserveKnob knob(c.knob);
        exectest::Machine m;
        // Only the lines logged while configureStoreObserver runs are collected.
        const std::vector<std::string> lines = captureLines("", [&] { configureStoreObserver(m.core); });
        EXPECT_EQ(linesStartingWith(lines, "[store-observe"), c.lines);
        EXPECT_EQ(m.core.mipsrecExecutor().storeObserverReport().armed, c.armed);
        // The executor must be available after every case, whether armed or not.
        EXPECT_TRUE(m.core.mipsrecExecutor().available()) << "arming or disarming creates the recompiler state";
    }
}

TEST(StoreObserver, ArmingChecksItsArguments) {
    exectest::Machine m;
    MipsrecExecutor& executor = m.core.mipsrecExecutor();
    const unsigned pc = kLoopStore;
    // An empty PC list with a callback is refused; the call with a null callback and no PCs
    // disarms.
    EXPECT_EQ(executor.configureStoreObserver({}, &observeStore, nullptr), StoreObserverStatus::invalid_arguments);
    EXPECT_EQ(executor.configureStoreObserver({&pc, 1}, &observeStore, nullptr), StoreObserverStatus::done);
    EXPECT_TRUE(executor.storeObserverReport().armed);
    EXPECT_EQ(executor.configureStoreObserver({}, nullptr, nullptr), StoreObserverStatus::done);
    EXPECT_FALSE(executor.storeObserverReport().armed);
}

// A title whose program is the store loop; the knob is read as it boots.
struct LoopTitle : testsupport::NullRuntime {
    void startProgram(Core& core) override {
        exectest::loadFixture(core, "store loop", kLoop, kStoreLoop);
        exectest::prepareCall(core);
        // Runs the loop under the test budget and keeps the result for the test to check.
        result = dispatchGuest(core, kLoop, kBudget, "store loop");
    }
    ExecutionResult result;
};

TEST(StoreObserver, AnObservedStoreIsReportedBeforeAndAfterItStores) {
    // The second PC lies outside the 8-word program at 0x80030000, so it never executes; the space
    // after the comma is accepted.
    StoreObserveKnob knob("80030008, 0x80030100");
    LoopTitle title;
    StoreObserverReport report;
    std::vector<std::string> lines = captureLines("store-observe", [&] {
        auto game = std::make_unique<Game>(title);
        exectest::loadRoutines(game->core);
        // As the title session boots: the observer is armed before the program starts.
        psx::cpu::configureStoreObserver(game->core);
        title.startProgram(game->core);
        EXPECT_TRUE(title.result.returned()) << title.result.detail;
        EXPECT_EQ(game->core.mem_r32(0x80040008), 1u);
        report = game->core.mipsrecExecutor().storeObserverReport();
        // Three executions, each seen before and after the store, make 6 observations.
        EXPECT_EQ(report.observations, 6u);
        EXPECT_EQ(report.entries[0].before, 3u);
        EXPECT_EQ(report.entries[0].after, 3u);
        // Two setup instructions, 4 per pass over 3 passes, then jr and its delay slot: 2 + 12 + 2
        // = 16 in all. Some of these must have run in the JIT.
        EXPECT_EQ(report.jitInstructions + report.fallbackInstructions, 2u + 4 * 3 + 2);
        EXPECT_NE(report.jitInstructions, 0u);
    });
    const std::vector<std::string> observed = linesStartingWith(lines, "[store-observe] guest_pc=0x80030008");
    ASSERT_EQ(observed.size(), 6u);
    EXPECT_TRUE(observed[0].find("phase=before") != std::string::npos) << observed[0];
    EXPECT_TRUE(observed[1].find("phase=after") != std::string::npos) << observed[1];
    // The first pass has t0 = 3 and t1 = 0x80040000; sp and ra are the values the call setup
    // leaves.
    EXPECT_TRUE(anyLineContains(observed, "t0=0x00000003 t1=0x80040000 sp=0x801FFF00 ra=0x80010000"));
    EXPECT_TRUE(anyLineContains(lines, "[store-observe] report: armed=yes store_pcs=2 jit_instructions="));
    EXPECT_TRUE(anyLineContains(lines, "observations=6"));
    EXPECT_TRUE(anyLineContains(lines, "[store-observe]   [0] store PC 0x80030008 executed 3 time(s)"));
    // The third store wrote 1 at 0x80040008 through t1 ($r9) from t0 ($r8). Its address changed
    // twice after the first, to ...04 and then to ...08.
    EXPECT_TRUE(anyLineContains(lines,
                                "[store-observe]       last write: address=0x80040008 value=0x00000001 (base $r9, "
                                "disp +0, from $r8); 2 further address change(s)"));
    EXPECT_TRUE(anyLineContains(
        lines, "[store-observe]       first write: address=0x80040000 value=0x00000003 (the store moved)"));
    // The unexecuted PC's line gives the JIT instruction count of the run.
    EXPECT_TRUE(anyLineContains(lines, fmt::format("[store-observe]   [1] store PC 0x80030100 never executed in {} JIT "
                                                   "instruction(s)",
                                                   report.jitInstructions)));
}

}  // namespace
