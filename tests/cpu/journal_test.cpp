/*
 * Tests SideEffectJournal, which records or replays a guest call's device reads and writes,
 * syscalls, host services and pending work, depending on its mode. In original mode effects happen
 * and are logged. In native mode reads are replayed from a recording, writes are logged without
 * being performed, and departures from the recording set a first divergence. In discarded mode,
 * touching a device stops the run by throwing DiscardedRunTouchedDevice. Effects that replay
 * cannot reproduce are reported through unreplayable, a journal holds at most
 * kMaxSideEffectsPerCall effects, and scopes install journals on the core in nested order.
 */
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <vector>

#include "cpu/SideEffectJournal.h"
#include "machine.h"

namespace {

using namespace psx::cpu;

constexpr SideEffectKind kRead = SideEffectKind::device_read;
constexpr SideEffectKind kWrite = SideEffectKind::device_write;
constexpr SideEffectKind kOverride = SideEffectKind::nested_override;
constexpr SideEffectKind kBios = SideEffectKind::bios_call;
constexpr SideEffectKind kPlatform = SideEffectKind::platform_service;
constexpr SideEffectKind kSyscall = SideEffectKind::syscall;
constexpr SideEffectKind kPending = SideEffectKind::pending_work;
constexpr SideEffectMode kOriginal = SideEffectMode::original;
constexpr SideEffectMode kNative = SideEffectMode::native;
constexpr SideEffectMode kDiscarded = SideEffectMode::discarded;

constexpr std::uint32_t kStat = 0x1F801070;
constexpr std::uint32_t kGpuStat = 0x1F801814;

// One table row: the journal's mode and recording, the action run against it, and the answer,
// effect log, unreplayable reason, stop and first divergence expected afterwards.
struct JournalCase {
    const char* name;
    SideEffectMode mode;
    std::vector<SideEffect> recorded;
    // The journal's answer: a value read, or 1/0 for perform/skip.
    std::function<std::optional<std::uint32_t>(SideEffectJournal&)> act;
    std::optional<std::uint32_t> answer;
    std::vector<SideEffect> log;
    std::optional<std::string> unreplayable;
    bool stopsTheRun = false;
    std::optional<std::size_t> divergence = std::nullopt;
};

// Maps an admit decision to 1 for perform and 0 for skip, so it fits the optional answer.
std::optional<std::uint32_t> flag(bool b) { return b ? 1u : 0u; }

// In native mode a read replays the value recorded at its position. A read recorded elsewhere
// takes the last matching read, so 0x22 wins over 0x11, and with no match the read answers 0; both
// fallbacks set the first divergence to 0. Native writes and BIOS calls are logged but not
// performed, pending work is withheld without being logged, and a nested override runs only where
// the recording has one at the same address.
std::vector<JournalCase> journalCases() {
    // Discarded mode lets syscall 1 run unlogged and lets services that keep no host state run,
    // but a device write, syscall 3 or a service that keeps host state throws. Original mode
    // performs everything and marks syscalls and pending work as unreplayable.
    return {
        {"original read comes from the device, then is recorded",
         kOriginal,
         {},
         [](SideEffectJournal& j) {
             // In original mode replay yields nothing, so the caller reads the device itself and
             // then records the value, 0x5 here.
             const auto replayed = j.replayDeviceRead(kStat, 4);
             j.recordDeviceRead(kStat, 4, 0x5);
             return replayed;
         },
         std::nullopt,
         {{kRead, kStat, 4, 5}},
         std::nullopt},
        {"native read at its recorded position replays the value",
         kNative,
         {{kRead, kStat, 4, 0x44}},
         [](SideEffectJournal& j) { return j.replayDeviceRead(kStat, 4); },
         0x44u,
         {{kRead, kStat, 4, 0x44}},
         std::nullopt},
        {"native read recorded elsewhere takes the last matching read and diverges",
         kNative,
         {{kWrite, kGpuStat, 4, 1}, {kRead, kStat, 2, 0x11}, {kRead, kStat, 2, 0x22}},
         [](SideEffectJournal& j) { return j.replayDeviceRead(kStat, 2); },
         0x22u,
         {{kRead, kStat, 2, 0x22}},
         std::nullopt,
         false,
         0u},
        {"native read with nothing recorded is 0",
         kNative,
         {},
         [](SideEffectJournal& j) { return j.replayDeviceRead(kStat, 4); },
         0u,
         {{kRead, kStat, 4, 0}},
         std::nullopt,
         false,
         0u},
        {"native write is logged, not performed",
         kNative,
         {{kWrite, kStat, 4, 9}},
         [](SideEffectJournal& j) { return flag(j.admitDeviceWrite(kStat, 4, 9)); },
         0u,
         {{kWrite, kStat, 4, 9}},
         std::nullopt},
        {"original write is performed",
         kOriginal,
         {},
         [](SideEffectJournal& j) { return flag(j.admitDeviceWrite(kStat, 4, 9)); },
         1u,
         {{kWrite, kStat, 4, 9}},
         std::nullopt},
        {"discarded write stops the run",
         kDiscarded,
         {},
         [](SideEffectJournal& j) { return flag(j.admitDeviceWrite(kStat, 2, 3)); },
         std::nullopt,
         {{kWrite, kStat, 2, 3}},
         std::nullopt,
         true},
        {"discarded syscall 1 runs unrecorded",
         kDiscarded,
         {},
         [](SideEffectJournal& j) { return flag(j.admitSyscall(1, 0x80010040)); },
         1u,
         {},
         std::nullopt},
        {"discarded syscall 3 stops the run",
         kDiscarded,
         {},
         [](SideEffectJournal& j) { return flag(j.admitSyscall(3, 0x80010040)); },
         std::nullopt,
         {{kSyscall, 0x80010040, 0, 3}},
         std::nullopt,
         true},
        {"original syscall runs and cannot be replayed",
         kOriginal,
         {},
         [](SideEffectJournal& j) { return flag(j.admitSyscall(2, 0x80010040)); },
         1u,
         {{kSyscall, 0x80010040, 0, 2}},
         "original path performed syscall @0x80010040 function 0x2"},
        {"original pending work is served and cannot be replayed",
         kOriginal,
         {},
         [](SideEffectJournal& j) { return flag(j.admitPendingWork()); },
         1u,
         {{kPending, 0, 0, 0}},
         "original path serviced asynchronous pending work (interrupt or host turn)"},
        {"native pending work is withheld",
         kNative,
         {},
         [](SideEffectJournal& j) { return flag(j.admitPendingWork()); },
         0u,
         {},
         std::nullopt},
        {"native nested override matching the recording runs",
         kNative,
         {{kOverride, 0x80012340, 0, 0}},
         [](SideEffectJournal& j) { return flag(j.admitHostService(kOverride, 0x80012340, 0, false)); },
         1u,
         {{kOverride, 0x80012340, 0, 0}},
         std::nullopt},
        {"native nested override off the recording is skipped",
         kNative,
         {{kOverride, 0x80012344, 0, 0}},
         [](SideEffectJournal& j) { return flag(j.admitHostService(kOverride, 0x80012340, 0, false)); },
         0u,
         {{kOverride, 0x80012340, 0, 0}},
         std::nullopt,
         false,
         0u},
        {"native BIOS call is skipped and cannot be replayed",
         kNative,
         {{kBios, 0xA0, 0, 0x3F}},
         [](SideEffectJournal& j) { return flag(j.admitHostService(kBios, 0xA0, 0x3F, true)); },
         0u,
         {{kBios, 0xA0, 0, 0x3F}},
         "native path performed bios-call @0x000000A0 function 0x3F"},
        {"discarded service that keeps no host state runs",
         kDiscarded,
         {},
         [](SideEffectJournal& j) { return flag(j.admitHostService(kBios, 0xA0, 0x25, false)); },
         1u,
         {{kBios, 0xA0, 0, 0x25}},
         std::nullopt},
        {"discarded withheld service is skipped silently",
         kDiscarded,
         {},
         [](SideEffectJournal& j) {
             // Withholding the service's address makes the discarded run skip it without throwing,
             // though it is still logged.
             const std::uint32_t withheld = 0x80030000;
             j.withhold({&withheld, 1});
             return flag(j.admitHostService(kPlatform, withheld, 0, true));
         },
         0u,
         {{kPlatform, 0x80030000, 0, 0}},
         std::nullopt},
        {"discarded service that keeps host state stops the run",
         kDiscarded,
         {},
         [](SideEffectJournal& j) { return flag(j.admitHostService(kPlatform, 0x80030000, 0, true)); },
         std::nullopt,
         {{kPlatform, 0x80030000, 0, 0}},
         std::nullopt,
         true},
    };
}

TEST(SideEffectJournal, RecordsReplaysAndRefusesByMode) {
    for (const JournalCase& c : journalCases()) {
        SCOPED_TRACE(c.name);
        // Each row gets a fresh journal, so logs and divergences never carry over between rows.
        SideEffectJournal journal(c.mode, c.recorded);
        std::optional<std::uint32_t> answer;
        bool stopped = false;
        // A stop is the DiscardedRunTouchedDevice throw. The answer is then never produced and is
        // not compared.
        try {
            answer = c.act(journal);
        } catch (const DiscardedRunTouchedDevice&) {
            stopped = true;
        }
        EXPECT_EQ(stopped, c.stopsTheRun);
        if (!c.stopsTheRun) {
            EXPECT_EQ(answer, c.answer);
        }
        EXPECT_EQ(journal.effects(), c.log);
        EXPECT_EQ(journal.unreplayable(), c.unreplayable);
        if (c.stopsTheRun) {
            // The effect that stopped the run is the last one logged.
            EXPECT_EQ(journal.discardStop(), c.log.back());
        }
        if (c.mode == kNative) {
            EXPECT_EQ(journal.firstDivergence(), c.divergence);
        }
        // Only original mode lets guest time pass. Native and discarded both withhold it.
        EXPECT_EQ(journal.withholdsGuestTime(), c.mode != kOriginal);
    }
}

TEST(SideEffectJournal, TheBoundRefusesFurtherEffectsAndStopsANativeCall) {
    SideEffectJournal original(kOriginal);
    // This is one write past the bound. kMaxSideEffectsPerCall writes are journaled, and the last
    // one, value i = 1048576 = 0x00100000, is refused.
    for (std::size_t i = 0; i <= kMaxSideEffectsPerCall; ++i) {
        original.admitDeviceWrite(kStat, 4, static_cast<std::uint32_t>(i));
    }
    EXPECT_EQ(original.effects().size(), kMaxSideEffectsPerCall);
    ASSERT_TRUE(original.boundViolation());
    EXPECT_EQ(original.boundViolation()->refused, 1u);
    EXPECT_EQ(original.boundViolation()->journaled, kMaxSideEffectsPerCall);
    // Original mode cannot stop the call, so the violation is only recorded and the run continues.
    EXPECT_FALSE(original.boundViolation()->stopped);
    EXPECT_EQ(original.boundViolation()->describe(),
              "original path reached the 1048576-effect per-call side-effect journal bound at device-write 32-bit "
              "@0x1F801070 = 0x00100000 after 1048576 journaled effect(s); 1 further effect(s) were refused and are "
              "NOT in the log; the call could not be stopped and the run continues from the original. A call that "
              "reaches this bound is a gate failure, not a comparison");

    SideEffectJournal native(kNative);
    for (std::size_t i = 0; i < kMaxSideEffectsPerCall; ++i) {
        native.admitDeviceWrite(kStat, 4, 0);
    }
    // In native mode the first write past the bound throws JournalBoundExceeded, which stops the
    // call.
    EXPECT_THROW(native.admitDeviceWrite(kStat, 4, 0), JournalBoundExceeded);
    EXPECT_TRUE(native.boundViolation()->stopped);
    EXPECT_EQ(native.effects().size(), kMaxSideEffectsPerCall);
}

TEST(SideEffectJournal, ScopesNestAndADiscardedRunInsideTranslatedCodeStopsAfterIt) {
    const auto core = exectest::makeCore();
    SideEffectJournal outer(kOriginal);
    SideEffectJournal inner(kDiscarded);
    {
        // Each scope installs its journal on the core, and its destructor restores the previous
        // one, so unwinding ends at null.
        SideEffectJournal::Scope first(*core, outer);
        {
            SideEffectJournal::Scope second(*core, inner);
            EXPECT_EQ(core->sideEffectJournal, &inner);
            {
                // Inside translated code a discarded read does not throw. It answers 0 and defers
                // the stop until stopDeferredDiscardedRun is called after the code ends.
                SideEffectJournal::TranslatedExecutionScope translated(*core);
                EXPECT_EQ(inner.replayDeviceRead(kStat, 4), 0u);
            }
            EXPECT_THROW(inner.stopDeferredDiscardedRun(), DiscardedRunTouchedDevice);
        }
        EXPECT_EQ(core->sideEffectJournal, &outer);
    }
    EXPECT_EQ(core->sideEffectJournal, nullptr);
}

}  // namespace
