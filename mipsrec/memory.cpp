// Memory accounting of the recompiler and its messages.

#include "mipsrec/internal.h"

#include <unistd.h>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>

namespace {

// Process-wide and unsynchronised: every state runs on one thread.
uint32_t mem_use[MEM_USE_COUNT];

}  // namespace

// Writes "ERROR: " and the formatted message to stderr, adding no newline, so the format must end
// with one; the bold red ANSI codes are added only when stderr is a terminal, keeping redirected
// output plain.
void mipsrec_error(const char* format, ...) {
    const bool terminal = isatty(STDERR_FILENO);
    if (terminal) {
        std::fputs("\033[01;31m", stderr);
    }
    std::fputs("ERROR: ", stderr);
    va_list args;
    va_start(args, format);
    std::vfprintf(stderr, format, args);
    va_end(args);
    if (terminal) {
        std::fputs("\033[0m", stderr);
    }
}

// The size is narrowed to 32 bits; every register must be matched by an unregister with the same
// kind and size, or the counter drifts.
void mipsrec_register(mipsrec_mem_use kind, size_t size) { mem_use[kind] += uint32_t(size); }

void mipsrec_unregister(mipsrec_mem_use kind, size_t size) { mem_use[kind] -= uint32_t(size); }

// Only a successful allocation is counted, so a failed one leaves the totals unchanged.
void* mipsrec_malloc(mipsrec_state*, mipsrec_mem_use kind, size_t size) {
    void* memory = std::malloc(size);
    if (memory) {
        mipsrec_register(kind, size);
    }
    return memory;
}

void* mipsrec_calloc(mipsrec_state*, mipsrec_mem_use kind, size_t size) {
    void* memory = std::calloc(1, size);
    if (memory) {
        mipsrec_register(kind, size);
    }
    return memory;
}

// Unregisters before freeing, even for a null pointer, so callers pass back exactly the kind and
// size they allocated with.
void mipsrec_free(mipsrec_state*, mipsrec_mem_use kind, size_t size, void* memory) {
    mipsrec_unregister(kind, size);
    std::free(memory);
}

uint32_t mipsrec_get_mem_usage(mipsrec_mem_use kind) { return mem_use[kind]; }

uint32_t mipsrec_get_total_mem_usage() {
    uint32_t total = 0;
    for (uint32_t used : mem_use) {
        total += used;
    }
    return total;
}

// The ratio of the CODE counter to the MIPS counter, e.g. 3072 over 1024 gives 3.0; it returns 0
// when nothing is counted as MIPS, so there is no division by zero.
float mipsrec_get_average_ipi() {
    if (mem_use[MEM_USE_MIPS] == 0) {
        return 0.0f;
    }
    return float(mem_use[MEM_USE_CODE]) / float(mem_use[MEM_USE_MIPS]);
}

void mipsrec_print_info(mipsrec_state* state) {
    // Reports at most once per 2^28-cycle window: e.g. cycle 0x3000_0000 gives top 3, and nothing
    // is printed again until the counter reaches window 4.
    const uint32_t top = state->current_cycle >> 28;
    if (top == state->last_usage_cycle) {
        return;
    }
    keplin::info(kMipsrecChannel, "Mipsrec RAM usage: IR {} KiB, CODE {} KiB, MIPS {} KiB, TOTAL {} KiB, avg. IPI {:f}",
                 mem_use[MEM_USE_IR] / 1024, mem_use[MEM_USE_CODE] / 1024, mem_use[MEM_USE_MIPS] / 1024,
                 mipsrec_get_total_mem_usage() / 1024, double(mipsrec_get_average_ipi()));
    state->last_usage_cycle = top;
}
