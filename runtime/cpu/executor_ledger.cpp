/*
 * Formats ExecutorCounters as a fixed array of five text lines, in this order: guest totals,
 * invalidations per write source, invalidation work, budget exits, and fallback admission.
 * logLedger prints each line with a tag, at one chosen level, on the guest channel.
 */
#include "cpu/executor_ledger.h"

#include <fmt/format.h>

#include <iterator>

namespace psx::cpu {
namespace {

std::string sourceLine(const ExecutorCounters& c) {
    // One key=value pair per write source, in kWriteSourceNames order, is appended after the fixed
    // prefix.
    std::string line = "invalidations_by_source:";
    for (std::size_t i = 0; i < kWriteSourceCount; ++i) {
        fmt::format_to(std::back_inserter(line), " {}={}", kWriteSourceNames[i], c.invalidationsBySource[i]);
    }
    return line;
}

}  // namespace

// Each line is a space-separated list of key=value pairs, and the keys must stay in step with the
// argument order. walks is not a counter of its own but mipsrecCalls minus guardedCalls: 10 calls
// with 4 guarded print walks=6.
std::array<std::string, 5> ledgerLines(const ExecutorCounters& c) {
    return {
        fmt::format("guest: calls={} translated_blocks={} executed_blocks={} executed_instructions={} "
                    "host_dispatches={} cache_hits={} cache_misses={} memory_callbacks={} device_clock_commits={} "
                    "device_clock_commit_instructions={} invalidations={} faults={}",
                    c.calls, c.translatedBlocks, c.executedBlocks, c.executedInstructions, c.hostDispatches,
                    c.cacheHits, c.cacheMisses, c.memoryCallbacks, c.deviceClockCommits,
                    c.deviceClockCommitInstructions, c.invalidations, c.faults),
        sourceLine(c),
        fmt::format("invalidation_work: mipsrec_calls={} words_examined={} guarded_calls={} walks={} block_scans={} "
                    "revoked_blocks={}",
                    c.mipsrecCalls, c.wordsExamined, c.guardedCalls, c.mipsrecCalls - c.guardedCalls, c.blockScans,
                    c.revokedBlocks),
        fmt::format("budget_exit: exits={} pc_in_code_image={} pc_outside_code_image={}", c.budgetExits,
                    c.pcInCodeImage, c.pcOutsideCodeImage),
        fmt::format("fallback: max_blocks_per_execution={} calls={} instructions={} refused_calls={} "
                    "compilation_failed={} self_modifying_code={} unsupported_block={} load_delay_hazard={} "
                    "unsafe_instruction_fetch={} refused_compilation_failed={} refused_self_modifying_code={} "
                    "refused_unsupported_block={} refused_load_delay_hazard={} refused_unsafe_instruction_fetch={}",
                    c.maxBlocksPerExecution, c.fallbackCalls, c.fallbackInstructions, c.refusedCalls,
                    c.compilationFailed, c.selfModifyingCode, c.unsupportedBlock, c.loadDelayHazard,
                    c.unsafeInstructionFetch, c.refusedCompilationFailed, c.refusedSelfModifyingCode,
                    c.refusedUnsupportedBlock, c.refusedLoadDelayHazard, c.refusedUnsafeInstructionFetch),
    };
}

// All five lines share the tag as a prefix and are logged at the same level, so the lines of one
// snapshot can be grouped.
void logLedger(const ExecutorCounters& counters, std::string_view tag, keplin::Level level) {
    for (const std::string& line : ledgerLines(counters)) {
        keplin::log(level, "guest", fmt::format("{}: {}", tag, line));
    }
}

}  // namespace psx::cpu
