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

struct StoreObserverEntry {
    std::uint32_t pc = 0;
    std::uint64_t before = 0;
    std::uint64_t after = 0;
    StoreSite last;
    StoreSite first;
    std::uint64_t addressChanges = 0;
    StoreSite previous;
};

// What the observer saw, one per executor.
struct StoreObserverReport {
    std::array<StoreObserverEntry, kMaxObservedStoreTargets> entries{};
    std::uint64_t count = 0;
    bool armed = false;
    std::uint64_t jitInstructions = 0;
    std::uint64_t fallbackInstructions = 0;
    std::uint64_t observations = 0;
    std::uint64_t unmatched = 0;
};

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
// refusal logged when the knob is unusable. Called once at session boot.
void configureStoreObserver(Core& core);
// Logs every observed store with the registers that usually explain it.
void observeStore(const StoreObservation& observation, void* userData);
void reportStoreObserver(const StoreObserverReport& report);

}  // namespace psx::cpu
