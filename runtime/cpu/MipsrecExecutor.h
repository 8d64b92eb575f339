#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include "cpu/FallbackPolicy.h"
#include "psx/core/ExecutableWriteSource.h"
#include "psx/core/GuestAddressRange.h"

class Core;

namespace psx::cpu {

class FunctionReach;

// The executor's counters; the invalidation requests are counted here already,
// the rest come with the executor.
struct ExecutorCounters {
    std::uint64_t invalidations = 0;
    std::array<std::uint64_t, kWriteSourceCount> invalidationsBySource{};
};

// Runs the machine's guest code under the recompiler. Until the executor
// lands, it counts the code revocations that guest memory writers request.
class MipsrecExecutor {
public:
    MipsrecExecutor(Core& core, FallbackPolicy (*fallbackPolicy)());
    ~MipsrecExecutor();

    void invalidate(GuestAddressRange range, ExecutableWriteSource source);
    void invalidateAll(ExecutableWriteSource source);
    const ExecutorCounters& counters() const { return counters_; }
    void attachFunctionReach(std::unique_ptr<FunctionReach> reach);

private:
    void count(ExecutableWriteSource source);

    Core& core_;
    FallbackPolicy (*fallbackPolicy_)();
    ExecutorCounters counters_;
    std::unique_ptr<FunctionReach> functionReach_;
};

}  // namespace psx::cpu
