// The store observer: arming rules, the calls around an observed SW with the
// register file and the clock as they are, and the stop for stores it cannot
// instrument.

#include "Harness.h"

#include <gtest/gtest.h>

#include <cerrno>

namespace {

using namespace mips;

// Address where each test writes its program and starts the run; observed PCs are given as offsets
// from it.
constexpr uint32_t kCode = 0x80010000;

// One observer call as recorded; value and stored are read at the moment of the call, so the
// BEFORE and AFTER entries of one store differ in stored.
struct Observation {
    uint32_t pc;
    mipsrec_store_observer_phase phase;
    uint32_t cycle;
    uint32_t value;   // $t0, the stored register
    uint32_t stored;  // the memory word at 0x80020000
};

// Context handed over as the opaque pointer: machine lets the callback read guest memory, and seen
// keeps the calls in the order they came.
struct Observer {
    TestMachine* machine;
    std::vector<Observation> seen;
};

// Takes $t0 from the register file passed to the callback rather than from the machine, so it
// shows what the runtime has written back by the time of the call.
void observe(const mipsrec_registers* regs, uint32_t pc, mipsrec_store_observer_phase phase, uint32_t cycle,
             void* opaque) {
    auto* observer = static_cast<Observer*>(opaque);
    observer->seen.push_back({pc, phase, cycle, regs->gpr[t0], observer->machine->read32(0x80020000)});
}

TEST(StoreObserver, ArmingRulesAndRefusals) {
    TestMachine machine;
    Observer observer{&machine, {}};
    // Nine consecutive word addresses: the first two arm the observer, and a set of all nine is
    // refused.
    const uint32_t pcs[9] = {kCode,      kCode + 4,  kCode + 8,  kCode + 12, kCode + 16,
                             kCode + 20, kCode + 24, kCode + 28, kCode + 32};
    ASSERT_EQ(mipsrec_set_store_observer(machine.state, pcs, 2, observe, &observer), 0);
    const uint32_t misaligned[] = {0x80010002};
    const uint32_t twice[] = {kCode, kCode};
    EXPECT_EQ(mipsrec_set_store_observer(machine.state, pcs, 9, observe, &observer), -EINVAL);
    EXPECT_EQ(mipsrec_set_store_observer(machine.state, misaligned, 1, observe, &observer), -EINVAL);
    EXPECT_EQ(mipsrec_set_store_observer(machine.state, twice, 2, observe, &observer), -EINVAL);
    EXPECT_EQ(mipsrec_set_store_observer(machine.state, pcs, 1, nullptr, &observer), -EINVAL);
    EXPECT_EQ(mipsrec_set_store_observer(machine.state, nullptr, 0, nullptr, &observer), -EINVAL)
        << "disarming with an opaque pointer left over";
    EXPECT_EQ(mipsrec_set_store_observer(nullptr, pcs, 1, observe, &observer), -EINVAL);
    // Each refused call must leave the two PCs of the first arming in place.
    EXPECT_EQ(machine.state->observed_count, 2u) << "the refused calls left the set as it was";
    // Disarming succeeds only with null PCs, a zero count, no callback and no opaque pointer;
    // store_observer is then cleared.
    EXPECT_EQ(mipsrec_set_store_observer(machine.state, nullptr, 0, nullptr, nullptr), 0);
    EXPECT_EQ(machine.state->store_observer, nullptr);
}

// Boundary hook that tries to arm while the machine is executing and stores the return code in the
// int behind opaque.
int armFromInside(mipsrec_state* state, uint32_t, uint32_t*, void* opaque) {
    const uint32_t pc = kCode;
    *static_cast<int*>(opaque) = mipsrec_set_store_observer(state, &pc, 1, observe, nullptr);
    return 0;
}

// The program is a lone break; result stays 0 unless the hook ran, so -EBUSY shows it ran and was
// refused.
TEST(StoreObserver, RefusedWhileExecuting) {
    int result = 0;
    TestMachine::Options options;
    options.boundary = armFromInside;
    options.boundaryOpaque = &result;
    TestMachine machine(options);
    machine.write(kCode, {break_});
    machine.runUntilStop(kCode);
    EXPECT_EQ(result, -EBUSY);
}

TEST(StoreObserver, SeesTheStoreBeforeAndAfterWithRegistersAndClock) {
    TestMachine machine;
    Observer observer{&machine, {}};
    // The fourth instruction, the SW.
    const uint32_t pc = kCode + 12;
    ASSERT_EQ(mipsrec_set_store_observer(machine.state, &pc, 1, observe, &observer), 0);
    machine.write(kCode, {
                             lui(a0, 0x8002),
                             addiu(t0, zero, 0x1234),  // dirty in a host register until the observer needs it
                             addiu(t1, t0, 1),
                             sw(t0, 0, a0),  // observed
                             addiu(v0, t1, 0),
                             break_,
                         });
    // The run stops at the break, the sixth instruction.
    EXPECT_EQ(machine.runUntilStop(kCode), kCode + 20);
    ASSERT_EQ(observer.seen.size(), 2u);
    const Observation& before = observer.seen[0];
    const Observation& after = observer.seen[1];
    EXPECT_EQ(before.pc, pc);
    EXPECT_EQ(before.phase, STORE_OBSERVER_BEFORE);
    EXPECT_EQ(after.phase, STORE_OBSERVER_AFTER);
    EXPECT_EQ(before.value, 0x1234u) << "cached registers are written back first";
    // Memory still holds 0 on the BEFORE call and 0x1234 on the AFTER call.
    EXPECT_EQ(before.stored, 0u);
    EXPECT_EQ(after.stored, 0x1234u);
    EXPECT_EQ(before.cycle, 3 * machine.state->cycles_per_op) << "the three instructions before the store";
    // The store itself is the one op counted between the two calls.
    EXPECT_EQ(after.cycle, before.cycle + machine.state->cycles_per_op);
    // $v0 copies $t1 = 0x1234 + 1, so $t1 kept its value across both observer calls.
    EXPECT_EQ(machine.gpr()[v0], 0x1235u);
    // Six instructions, the break included, each charged one op.
    EXPECT_EQ(mipsrec_current_cycle_count(machine.state), 6 * machine.state->cycles_per_op)
        << "the store is charged once";
}

TEST(StoreObserver, StoresItCannotInstrumentStopTheRun) {
    struct Case {
        const char* what;
        std::vector<uint32_t> program;
        uint32_t observed;
    };
    // Each observed PC names the store itself: the SH at kCode + 4, and the SW in the jr's delay
    // slot at kCode + 8.
    const Case cases[] = {
        {"an SH", {lui(a0, 0x8002), sh(t0, 0, a0), break_}, kCode + 4},
        {"an SW in a delay slot", {lui(a0, 0x8002), jr(ra), sw(t0, 0, a0)}, kCode + 8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TestMachine machine;
        Observer observer{&machine, {}};
        ASSERT_EQ(mipsrec_set_store_observer(machine.state, &c.observed, 1, observe, &observer), 0);
        machine.write(kCode, c.program);
        // Gives the jr a target inside the program.
        machine.gpr()[ra] = kCode + 8;
        mipsrec_reset_cycle_count(machine.state, 0);
        // The run ends at kCode with the flag set before the block runs, so the observer is never
        // called and the word stays 0.
        EXPECT_EQ(mipsrec_execute(machine.state, kCode, 1000), kCode);
        EXPECT_EQ(mipsrec_exit_flags(machine.state), EXIT_FLAG_OBSERVER_UNSUPPORTED);
        EXPECT_TRUE(observer.seen.empty());
        EXPECT_EQ(machine.read32(0x80020000), 0u) << "nothing ran";
    }
}

}  // namespace
