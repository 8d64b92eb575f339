/*
 * Tests OverrideDifferential, which shadows sampled calls of a native override by running both the
 * guest routine and its native twin, then comparing registers, memory and journaled device
 * effects. A DifferentialMachine loads the kIncrement fixture, installs a twin at some address,
 * and attaches a differential with a selector, sampling parameters and a report path; the
 * dispatcher then owns it. After a sampled call the machine is left as the original routine left
 * it, while unsampled calls run the twin. Verdicts go to per-key stats, the log and a JSON report,
 * which is marked complete when the differential is detached.
 */
#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <memory>
#include <string>
#include <tuple>

#include "cpu/NativeDispatcher.h"
#include "cpu/OverrideDifferential.h"
#include "cpu/guest_call.h"
#include "cpu/native_dispatch.h"
#include "machine.h"
#include "mipsrec/opcode.h"
#include "support/files.h"

namespace {

using namespace psx::cpu;
using namespace exectest;
using testsupport::readText;
using testsupport::ScratchDirectory;

constexpr unsigned kFixture = 0x80030000;
constexpr unsigned kResult = 0x80050000;
constexpr unsigned kCallerS0 = 0x5A5A5A5A;
constexpr unsigned kT0 = 8;

// result = a0 + 1, stored at kResult and returned in v0; s0 is saved in the
// routine's own stack frame and t0 is left holding kResult.
constexpr std::array<std::uint32_t, 9> kIncrement = [] {
    using namespace mips;
    // The frame drops sp by 16 and saves s0 at sp+8, which is kStackTop-8 for a caller at
    // kStackTop. lui t0,0x8005 leaves t0 equal to kResult.
    return std::array<std::uint32_t, 9>{
        addiu(sp, sp, -16),  //
        sw(s0, 8, sp),       //
        addiu(s0, a0, 1),    //
        lui(t0, 0x8005),     //
        sw(s0, 0, t0),       //
        addu(v0, s0, zero),  //
        lw(s0, 8, sp),       //
        jr(ra),              //
        addiu(sp, sp, 16),
    };
}();

std::uint32_t& stackWord(Core& core, int offset) {
    // RAM is indexed by the low 21 bits: kStackTop maps to offset 0x1FFF00, so offset -8 is the s0
    // slot the routine writes.
    return *reinterpret_cast<std::uint32_t*>(&core.ram[(kStackTop & 0x1FFFFF) + offset]);
}

// Native twins of the routine, each a little different.
void storeResult(Core* core, unsigned value) { core->mem_w32(kResult, value, ExecutableWriteSource::mapped_store); }

// Matches the routine except for t0, which the comparison does not hold against a match.
void differsInATemporary(Core* core) {
    const unsigned result = core->gpr(kA0) + 1;
    stackWord(*core, -8) = core->gpr(kS0);
    storeResult(core, result);
    core->gpr(kV0) = result;
    core->gpr(kT0) = 0xDEAD;
}

// Skips saving s0 below sp. Those 4 bytes lie below the returned sp and are ignored as dead stack.
void differsInTheDeadStack(Core* core) {
    const unsigned result = core->gpr(kA0) + 1;
    storeResult(core, result);
    core->gpr(kV0) = result;
    core->gpr(kT0) = kResult;
}

// v0 comes out one too high, so every sampled call mismatches on register v0.
void returnsTheWrongValue(Core* core) {
    const unsigned result = core->gpr(kA0) + 1;
    stackWord(*core, -8) = core->gpr(kS0);
    storeResult(core, result);
    core->gpr(kV0) = result + 1;
    core->gpr(kT0) = kResult;
}

constexpr unsigned kWrongFor = 99;

// Wrong only when a0 equals kWrongFor, which lets a test flip the verdict from one call to the
// next.
void wrongForOneArgument(Core* core) {
    if (core->gpr(kA0) == kWrongFor) {
        returnsTheWrongValue(core);
    } else {
        differsInATemporary(core);
    }
}

constexpr unsigned kIMask = 0x1F801074;

// Compared against the kDeviceStore routine: two writes to kIMask match its recorded effects,
// while one write leaves the native log a write short.
void clearsTheMaskTwice(Core* core) {
    core->mem_w32(kIMask, 0, ExecutableWriteSource::native);
    core->mem_w32(kIMask, 0, ExecutableWriteSource::native);
}

void clearsTheMaskOnce(Core* core) { core->mem_w32(kIMask, 0, ExecutableWriteSource::native); }

void doesNothing(Core*) {}

// One device write more than a call's journal holds.
void floodsTheDevice(Core* core) {
    // Makes kMaxSideEffectsPerCall + 1 writes, so the native journal reaches its bound on the
    // final write.
    for (std::size_t i = 0; i <= kMaxSideEffectsPerCall; ++i) {
        core->mem_w32(kIMask, 0, ExecutableWriteSource::native);
    }
    core->gpr(kV0) = 0xBAD;
}

struct DifferentialMachine {
    explicit DifferentialMachine(NativeFunction twin, const char* selector = "increment", unsigned address = kFixture,
                                 NativeReturn returns = NativeReturn::Value) {
        // The fixture is always loaded at kFixture, but the twin may be installed at another
        // routine's address, such as kDeviceStore.
        loadFixture(m.core, "fixture", kFixture, kIncrement);
        EXPECT_TRUE(tryInstallNativeOverride(m.core, address, "increment", twin, returns));
        auto owned = std::make_unique<OverrideDifferential>(
            m.core, overrideDifferentialConfigFrom(selector, 16, 64, 8192, report.string()));
        // Kept as a raw pointer for inspection. The dispatcher takes ownership, and detaching it
        // with attachDifferential(nullptr) destroys it.
        differential = owned.get();
        m.core.nativeDispatcher().attachDifferential(std::move(owned));
    }

    // One call of the routine from guest dispatch, as guest code makes it.
    ExecutionResult call(unsigned a0) {
        m.core.gpr(kA0) = a0;
        // s0 is set to kCallerS0 so the copy the routine saves on the stack can be checked
        // afterwards.
        m.core.gpr(kS0) = kCallerS0;
        prepareCall(m.core);
        return dispatchGuest(m.core, kFixture, kBudget, "test");
    }

    // Stats of the first override key, the only one these tests call.
    const DifferentialKeyStats& stats() const { return differential->keys().at(0); }

    // Declared before m and differential so the report path is ready when the constructor body
    // passes it to the config.
    ScratchDirectory dir{"override-diff"};
    std::filesystem::path report = dir / "report.json";
    Machine m;
    OverrideDifferential* differential = nullptr;
};

TEST(OverrideDifferential, TwinsThatDifferOnlyWhereTheContractDoesNotLookMatch) {
    // Both twins match. Only the one that skips the s0 save has its 4 dead-stack bytes ignored.
    for (const NativeFunction twin : {&differsInATemporary, &differsInTheDeadStack}) {
        DifferentialMachine d(twin);
        testsupport::LogCapture log;
        EXPECT_TRUE(d.call(41).returned());
        EXPECT_EQ(d.m.core.gpr(kV0), 42u);
        const DifferentialKeyStats& stats = d.stats();
        EXPECT_EQ(stats.match, 1u);
        EXPECT_EQ(stats.mismatch, 0u);
        EXPECT_EQ(stats.deadStackBytesIgnored, twin == &differsInTheDeadStack ? 4u : 0u);
        EXPECT_TRUE(log.contains("[override-diff] increment @0x80030000 call 1 (sample 1): verdict none -> match"));
    }
}

TEST(OverrideDifferential, AWrongResultIsAMismatchAndTheMachineGoesOnFromTheOriginal) {
    DifferentialMachine d(&returnsTheWrongValue);
    EXPECT_TRUE(d.call(41).returned());
    // The machine is where the guest routine left it, not where the twin did.
    EXPECT_EQ(d.m.core.gpr(kV0), 42u);
    EXPECT_EQ(d.m.core.gpr(kT0), kResult);
    EXPECT_EQ(d.m.core.gpr(kSp), kStackTop);
    EXPECT_EQ(d.m.core.mem_r32(kResult), 42u);
    EXPECT_EQ(stackWord(d.m.core, -8), kCallerS0);
    // ... exactly where a machine without the override is after the same call.
    Machine plain;
    loadFixture(plain.core, "fixture", kFixture, kIncrement);
    plain.core.gpr(kS0) = kCallerS0;
    EXPECT_TRUE(plain.call(kFixture, 41).returned());
    const MachineSnapshot expected = MachineSnapshot::capture(plain.core);
    const MachineSnapshot actual = MachineSnapshot::capture(d.m.core);
    EXPECT_EQ(actual.gpr, expected.gpr);
    EXPECT_EQ(std::tie(actual.hi, actual.lo, actual.pc), std::tie(expected.hi, expected.lo, expected.pc));
    EXPECT_EQ(actual.cop0, expected.cop0);
    EXPECT_EQ(actual.gte.registers, expected.gte.registers);
    EXPECT_TRUE(differingRanges(actual, expected).empty());

    const DifferentialKeyStats& stats = d.stats();
    EXPECT_EQ(stats.mismatch, 1u);
    ASSERT_TRUE(stats.firstMismatch && stats.firstMismatch->first);
    EXPECT_EQ(stats.firstMismatch->first->what, "register v0");
    EXPECT_EQ(stats.firstMismatch->first->original, "0x0000002A");
    EXPECT_EQ(stats.firstMismatch->first->native, "0x0000002B");
    EXPECT_EQ(stats.firstMismatchCall, 1u);

    const std::string report = readText(d.report);
    EXPECT_NE(report.find("\"schema\": \"orvanta.override-differential/1\""), std::string::npos) << report;
    EXPECT_NE(report.find("\"first_mismatch\": {\"call\": 1, \"what\": \"register v0\", \"original\": "
                          "\"0x0000002A\", \"native\": \"0x0000002B\", \"registers_differing\": 1"),
              std::string::npos)
        << report;
    EXPECT_NE(report.find("\"increment @0x80030000: 1 of 1 sampled call(s) mismatched\""), std::string::npos) << report;
}

TEST(OverrideDifferential, SamplesTheFirstSixteenCallsAndThenEverySixtyFourth) {
    // Two selectors naming one override shadow each sampled call once.
    DifferentialMachine d(&returnsTheWrongValue, "0x80030000 increment");
    // The sampled calls are 1..16 plus 64 and 128, 18 of 130. Each is a v0 mismatch, because
    // unsampled calls show the twin's call+2.
    for (unsigned call = 1; call <= 130; ++call) {
        ASSERT_TRUE(d.call(call).returned());
        const bool sampled = call <= 16 || call % 64 == 0;
        // A sampled call returns what the original returned; the others run the twin.
        EXPECT_EQ(d.m.core.gpr(kV0), sampled ? call + 1 : call + 2) << "call " << call;
    }
    EXPECT_EQ(d.stats().callsSeen, 130u);
    EXPECT_EQ(d.stats().sampled, 18u);
    EXPECT_EQ(d.stats().mismatch, 18u);
    // Each selector counts all 18 sampled calls even though each call was shadowed only once.
    for (const DifferentialSelector& selector : d.differential->config().selectors) {
        EXPECT_EQ(d.differential->sampledFor(selector), 18u) << selector.text;
    }
}

TEST(OverrideDifferential, DeviceAccessesAreReplayedInOrderAndCompared) {
    struct Case {
        NativeFunction twin;
        DifferentialVerdict verdict;
        const char* detail;
    };
    const Case cases[] = {
        {&clearsTheMaskTwice, DifferentialVerdict::match, "2 side effect(s) replayed, 0 dead-stack byte(s) ignored"},
        {&clearsTheMaskOnce, DifferentialVerdict::mismatch,
         "first difference side effect #1 (logs of 2 and 1 effects): original device-write 32-bit @0x1F801074 = "
         "0x00000000 native (none: log ended)"},
    };
    for (const Case& c : cases) {
        // The twin replaces kDeviceStore and returns no value. The guest routine's device writes
        // are what it is compared against.
        DifferentialMachine d(c.twin, "increment", kDeviceStore, NativeReturn::Void);
        testsupport::LogCapture log;
        EXPECT_TRUE(d.m.call(kDeviceStore).returned());
        EXPECT_EQ(c.verdict == DifferentialVerdict::match ? d.stats().match : d.stats().mismatch, 1u);
        EXPECT_TRUE(log.contains(c.detail)) << c.detail;
    }
}

TEST(OverrideDifferential, AnOriginalThatCannotBeReplayedIsIncomparable) {
    // The original routine at kSyscall performs a syscall, which cannot be replayed, so the call
    // is incomparable. A selector whose samples are all incomparable is a failure.
    DifferentialMachine d(&doesNothing, "increment", kSyscall);
    d.m.core.gpr(kA0) = 1;
    EXPECT_TRUE(d.m.call(kSyscall, 1).returned());
    const DifferentialKeyStats& stats = d.stats();
    EXPECT_EQ(stats.incomparable, 1u);
    ASSERT_EQ(stats.incomparableByReason.size(), 1u);
    EXPECT_EQ(stats.incomparableByReason.begin()->first.rfind("original path performed syscall @0x", 0), 0u);
    const std::vector<std::string> failures = failuresOf(*d.differential);
    EXPECT_EQ(failures,
              std::vector<std::string>{"selector 'increment' sampled 1 call(s) and every one was incomparable"});
}

TEST(OverrideDifferential, AnOverrideStoppedAtTheJournalBoundIsAFaultAndTheOriginalStands) {
    DifferentialMachine d(&floodsTheDevice, "increment", kLeafValue);
    // The override's run is discarded, so v0 holds the original's 0x1234. The bound fault also
    // counts as a mismatch.
    EXPECT_TRUE(d.m.call(kLeafValue).returned());
    EXPECT_EQ(d.m.core.gpr(kV0), 0x1234u);
    const DifferentialKeyStats& stats = d.stats();
    EXPECT_EQ(stats.journalBoundFaults, 1u);
    EXPECT_EQ(stats.mismatch, 1u);
    ASSERT_TRUE(stats.firstJournalBound);
    EXPECT_EQ(stats.firstJournalBound->mode, SideEffectMode::native);
    EXPECT_TRUE(stats.firstJournalBound->stopped);
    const std::string report = readText(d.report);
    EXPECT_NE(report.find("\"first_journal_bound\": {\"call\": 1, \"path\": \"native\", \"bound\": 1048576, "
                          "\"effects_journaled\": 1048576, \"effects_refused\": 1, \"stopped_call\": true, "
                          "\"offending\": \"device-write 32-bit @0x1F801074 = 0x00000000\"}"),
              std::string::npos)
        << report;
    EXPECT_NE(report.find("\"increment @0x80010008: 1 of 1 sampled call(s) reached the 1048576-effect per-call "
                          "journal bound; first at call 1: native path reached"),
              std::string::npos)
        << report;
}

TEST(OverrideDifferential, TheReportIsRewrittenWhenAVerdictChanges) {
    DifferentialMachine d(&wrongForOneArgument);
    // Deleting the report before each call shows whether that call rewrote it. A rewrite happens
    // only when the verdict changes.
    const auto reportAfter = [&](unsigned a0) {
        std::filesystem::remove(d.report);
        EXPECT_TRUE(d.call(a0).returned());
        return std::filesystem::exists(d.report);
    };
    EXPECT_TRUE(reportAfter(1)) << "none -> match";
    EXPECT_FALSE(reportAfter(2)) << "match again";
    EXPECT_TRUE(reportAfter(kWrongFor)) << "match -> mismatch";
    EXPECT_FALSE(reportAfter(kWrongFor)) << "mismatch again";
    EXPECT_TRUE(reportAfter(3)) << "mismatch -> match";
}

TEST(OverrideDifferential, TheReportIsCompleteOnlyOnceTheDifferentialIsGone) {
    // 'unheard-of' matches no override, so it samples nothing and is reported as a failure once
    // the report is complete.
    auto d = std::make_unique<DifferentialMachine>(&differsInATemporary, "increment, unheard-of");
    const std::filesystem::path path = d->report;
    const std::string armed = readText(path);
    EXPECT_NE(armed.find("\"complete\": false,"), std::string::npos) << armed;
    EXPECT_NE(armed.find("\"keys\": [],"), std::string::npos) << armed;
    EXPECT_NE(armed.find("\"selector 'increment' sampled 0 calls (0 installed override(s) matched it and were "
                         "called)\""),
              std::string::npos)
        << armed;
    EXPECT_TRUE(d->call(1).returned());
    testsupport::LogCapture log;
    // Detaching destroys the differential, which writes the complete report and logs the summary
    // lines.
    d->m.core.nativeDispatcher().attachDifferential(nullptr);
    const std::string final = readText(path);
    EXPECT_NE(final.find("\"complete\": true,"), std::string::npos) << final;
    EXPECT_NE(final.find("\"failures\": [\n    \"selector 'unheard-of' sampled 0 calls"), std::string::npos) << final;
    EXPECT_TRUE(
        log.contains("[override-diff] summary increment @0x80030000: 1 call(s) seen, 1 sampled: 1 match, 0 "
                     "mismatch, 0 incomparable"));
    EXPECT_TRUE(log.contains("[override-diff:error] FAILED: selector 'unheard-of' sampled 0 calls"));
    EXPECT_TRUE(log.contains("[override-diff] summary: 2 selector(s), 1 override key(s) called, 1 failure(s); report"));
}

}  // namespace
