/*
 * Checks WriteRollback through Core. kCases is a table of scripts that arm runs, mark kept spans
 * with keepStores, store to two words and roll back. After each script only stores inside a kept
 * span survive, each announced by one executable-write notice. A store only partly inside a kept
 * span is undone. Runs nest: when an inner run is rolled back, its kept stores pass to the outer
 * run, which undoes them unless it keeps them too.
 */
#include <gtest/gtest.h>

#include <cctype>
#include <functional>
#include <ostream>
#include <string>

#include "machine.h"

namespace {

using coretest::kMapped;
using coretest::makeGame;
using coretest::notices;

constexpr unsigned kA = 0x80020000;  // guest words the cases store to
constexpr unsigned kB = 0x80020004;
constexpr unsigned kOld = 0x11111111;
constexpr unsigned kNew = 0x22222222;

// One speculative-redraw script per case, and what survives it: the words at
// A and B afterwards and the executable-write notices the stores sent.
struct Case {
    // Doubles as the test's parameter name, after testName converts it.
    std::string name;
    std::function<void(Core&)> script;
    unsigned a, b;
    // How many executable-write notices the script's stores are expected to leave behind.
    std::uint64_t notices;
};

// Test listings and failure messages show the case by its name, not its bytes.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

// "unkept store is undone" as "UnkeptStoreIsUndone".
std::string testName(const std::string& sentence) {
    std::string name;
    bool wordStart = true;
    for (const char c : sentence) {
        // Any character that is not a letter or digit is dropped and starts a new word. The casts
        // keep negative char values out of the ctype functions.
        if (std::isalnum(static_cast<unsigned char>(c)) == 0) {
            wordStart = true;
            continue;
        }
        name += wordStart ? static_cast<char>(std::toupper(static_cast<unsigned char>(c))) : c;
        wordStart = false;
    }
    return name;
}

// kMapped stores go through the same notified path the rollback tracks.
void store(Core& core, unsigned address, unsigned value = kNew) { core.mem_w32(address, value, kMapped); }

const Case kCases[] = {
    {"unkept store is undone and announces nothing",
     [](Core& core) {
         core.writeRollback.arm();
         store(core, kA);
         core.writeRollback.rollBack();
     },
     kOld, kOld, 0},
    {"kept store survives and announces itself",
     [](Core& core) {
         core.writeRollback.arm();
         core.keepStores({kA, 4});
         store(core, kA);
         store(core, kB);
         core.writeRollback.rollBack();
     },
     kNew, kOld, 1},
    {"a store only partly inside a kept span is undone",
     [](Core& core) {
         core.writeRollback.arm();
         core.keepStores({kA, 2});
         store(core, kA);
         core.writeRollback.rollBack();
     },
     kOld, kOld, 0},
    {"touching kept spans merge",
     [](Core& core) {
         core.writeRollback.arm();
         core.keepStores({kB, 4});
         core.keepStores({kA, 4});
         // Kept spans at kB and kA touch and merge. The single 8-byte store then lies wholly
         // inside one kept span, so it survives with one notice.
         core.mem_write(kA, std::array<unsigned char, 8>{0x22, 0x22, 0x22, 0x22, 0x22, 0x22, 0x22, 0x22}, kMapped);
         core.writeRollback.rollBack();
     },
     kNew, kNew, 1},
    {"several stores to one word restore the oldest bytes",
     [](Core& core) {
         core.writeRollback.arm();
         store(core, kA, 0x33333333);
         store(core, kA, 0x44444444);
         core.writeRollback.rollBack();
     },
     kOld, kOld, 0},
    {"nested run's kept store is compacted into the outer run, which undoes it",
     [](Core& core) {
         core.writeRollback.arm();
         core.writeRollback.arm();
         core.keepStores({kA, 4});
         store(core, kA);
         store(core, kB);
         core.writeRollback.rollBack();
         // The inner rollback has already undone kB, and its kept kA store survives for now. The
         // outer run then undoes kA because it kept nothing.
         EXPECT_EQ(core.mem_r32(kA), kNew);
         EXPECT_EQ(core.mem_r32(kB), kOld);
         core.writeRollback.rollBack();
     },
     kOld, kOld, 0},
    {"a store both runs keep survives both",
     [](Core& core) {
         core.writeRollback.arm();
         // The outer run keeps 8 bytes, covering kB, but the inner run's rollback undoes kB first,
         // since the inner run kept only kA.
         core.keepStores({kA, 8});
         core.writeRollback.arm();
         core.keepStores({kA, 4});
         store(core, kA);
         store(core, kB);
         core.writeRollback.rollBack();
         core.writeRollback.rollBack();
     },
     kNew, kOld, 1},
    {"a store after the inner run ends belongs to the outer run",
     [](Core& core) {
         core.writeRollback.arm();
         core.keepStores({kB, 4});
         core.writeRollback.arm();
         core.writeRollback.rollBack();
         store(core, kB);
         store(core, kA);
         core.writeRollback.rollBack();
     },
     kOld, kNew, 1},
};

class WriteRollbackCases : public ::testing::TestWithParam<Case> {};

TEST_P(WriteRollbackCases, LeavesOnlyKeptStores) {
    const Case& c = GetParam();
    auto game = makeGame();
    Core& core = game->core;
    // The old values are stored before any run is armed, so they are the bytes each rollback
    // restores. The notice baseline is taken after them.
    store(core, kA, kOld);
    store(core, kB, kOld);
    const std::uint64_t before = notices(core);
    c.script(core);
    EXPECT_EQ(core.mem_r32(kA), c.a);
    EXPECT_EQ(core.mem_r32(kB), c.b);
    EXPECT_EQ(notices(core) - before, c.notices);
    // Every script rolls back as many runs as it armed.
    EXPECT_FALSE(core.writeRollback.active());
}

// The fourth argument names each instantiated test after its case's sentence.
INSTANTIATE_TEST_SUITE_P(Table, WriteRollbackCases, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& info) { return testName(info.param.name); });

TEST(WriteRollback, RunIdsNestAndReturn) {
    psx::WriteRollback rollback;
    // arm returns a distinct id for each run. rollBack ends the newest run, so the current run
    // returns to the outer one.
    const unsigned outer = rollback.arm();
    const unsigned inner = rollback.arm();
    EXPECT_NE(outer, inner);
    EXPECT_EQ(rollback.currentRun(), inner);
    rollback.rollBack();
    EXPECT_EQ(rollback.currentRun(), outer);
    rollback.rollBack();
    EXPECT_FALSE(rollback.active());
}

}  // namespace
