#include "cpu/MipsrecExecutor.h"

#include "cpu/FunctionReach.h"

namespace psx::cpu {

MipsrecExecutor::MipsrecExecutor(Core& core, FallbackPolicy (*fallbackPolicy)())
    : core_(core), fallbackPolicy_(fallbackPolicy) {}

MipsrecExecutor::~MipsrecExecutor() = default;

void MipsrecExecutor::count(ExecutableWriteSource source) {
    ++counters_.invalidations;
    ++counters_.invalidationsBySource[static_cast<std::size_t>(source)];
}

void MipsrecExecutor::invalidate(GuestAddressRange, ExecutableWriteSource source) { count(source); }

void MipsrecExecutor::invalidateAll(ExecutableWriteSource source) { count(source); }

void MipsrecExecutor::attachFunctionReach(std::unique_ptr<FunctionReach> reach) { functionReach_ = std::move(reach); }

}  // namespace psx::cpu
