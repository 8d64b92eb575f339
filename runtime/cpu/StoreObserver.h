#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

class Core;

namespace psx::cpu {

// The most store pcs the recompiler can instrument at once.
inline constexpr std::size_t kMaxObservedStoreTargets = 8;

// One execution of an observed store, decoded from its instruction word.
struct StoreSite {
    std::uint32_t address = 0;
    std::uint32_t value = 0;
    std::uint32_t baseRegister = 0;
    std::uint32_t valueRegister = 0;
    std::int32_t offset = 0;
    bool valid = false;
};

// One observed store pc: its calls in each phase and the stores it made.
struct StoreObserverEntry {
    std::uint32_t pc = 0;
    std::uint64_t before = 0;
    std::uint64_t after = 0;
    StoreSite last;
    StoreSite first;
    std::uint64_t addressChanges = 0;  // executions whose address differed from the one before
    StoreSite previous;                // the store before the last
};

// What the observer saw, one per executor.
struct StoreObserverReport {
    std::array<StoreObserverEntry, kMaxObservedStoreTargets> entries{};
    std::uint64_t count = 0;  // pcs armed
    bool armed = false;
    // Guest instructions run while armed, as compiled code and by the interpreter.
    std::uint64_t jitInstructions = 0;
    std::uint64_t fallbackInstructions = 0;
    std::uint64_t observations = 0;  // calls handed to the observer function
    std::uint64_t unmatched = 0;     // recompiler calls for a pc not in the list
};

// One call of the observer: the store decoded, and the recompiler's register
// file, COP0 and GTE registers at that moment.
struct StoreObservation {
    std::uint32_t pc = 0;
    bool after = false;
    std::uint32_t cycle = 0;
    std::uint32_t instruction = 0;
    StoreSite store;
    const std::uint32_t* registers = nullptr;
    const std::uint32_t* cop0 = nullptr;
    const std::uint32_t* gteData = nullptr;
    const std::uint32_t* gteControl = nullptr;
};

using StoreObserverFunction = void (*)(const StoreObservation&, void*);

// Why arming or disarming the observer failed; 0 is done.
enum class StoreObserverStatus : std::uint8_t {
    done = 0,
    invalid_arguments = 1,
    busy = 2,
    no_recompiler_state = 3,
    other_failure = 4,
};

// Arms the executor from ORVANTA_STORE_OBSERVE, or disarms it with the
// refusal logged when the knob is unusable; either way the recompiler state
// exists afterwards. Called once as a title starts (psx::game::startTitle),
// before any guest code runs.
void configureStoreObserver(Core& core);
// Logs every observed store with the registers that usually explain it.
void observeStore(const StoreObservation& observation, void* userData);
void reportStoreObserver(const StoreObserverReport& report);

}  // namespace psx::cpu
