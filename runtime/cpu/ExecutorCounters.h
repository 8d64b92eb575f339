#pragma once

#include <array>
#include <cstdint>

#include "psx/core/ExecutableWriteSource.h"

namespace psx::cpu {

// What the guest executor did, as the ledger reports it. The block, cache,
// invalidation-work and fallback counts are copied from the recompiler's
// statistics after every segment; the others the executor counts itself.
struct ExecutorCounters {
    std::uint64_t calls = 0;
    std::uint64_t translatedBlocks = 0;
    std::uint64_t executedBlocks = 0;
    std::uint64_t executedInstructions = 0;
    std::uint64_t hostDispatches = 0;
    std::uint64_t cacheHits = 0;
    std::uint64_t cacheMisses = 0;
    std::uint64_t invalidations = 0;
    std::array<std::uint64_t, kWriteSourceCount> invalidationsBySource{};
    std::uint64_t faults = 0;
    std::uint64_t mipsrecCalls = 0;
    std::uint64_t wordsExamined = 0;
    std::uint64_t guardedCalls = 0;
    std::uint64_t blockScans = 0;
    std::uint64_t revokedBlocks = 0;
    std::uint64_t memoryCallbacks = 0;
    std::uint64_t deviceClockCommits = 0;
    std::uint64_t deviceClockCommitInstructions = 0;
    std::uint64_t budgetExits = 0;
    std::uint64_t pcInCodeImage = 0;
    std::uint64_t pcOutsideCodeImage = 0;
    std::uint64_t fallbackCalls = 0;
    std::uint64_t fallbackInstructions = 0;
    std::uint64_t refusedCalls = 0;
    std::uint64_t compilationFailed = 0;
    std::uint64_t selfModifyingCode = 0;
    std::uint64_t unsupportedBlock = 0;
    std::uint64_t loadDelayHazard = 0;
    std::uint64_t unsafeInstructionFetch = 0;
    std::uint64_t refusedCompilationFailed = 0;
    std::uint64_t refusedSelfModifyingCode = 0;
    std::uint64_t refusedUnsupportedBlock = 0;
    std::uint64_t refusedLoadDelayHazard = 0;
    std::uint64_t refusedUnsafeInstructionFetch = 0;
    std::int64_t maxBlocksPerExecution = 0;  // negative when the configured limit was invalid
};

}  // namespace psx::cpu
