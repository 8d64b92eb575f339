#pragma once

#include <cstdint>

class Core;

namespace psx::cpu {

// The frame of one native function run as a guest leaf at guest address p:
// the machine's pc and native-function marker are p while it runs. On
// leaving, the marker is restored, and so is the pc when the function was
// called from inside another native function.
class NativeExecutionScope {
public:
    NativeExecutionScope(Core& core, std::uint32_t p);
    ~NativeExecutionScope();
    NativeExecutionScope(const NativeExecutionScope&) = delete;
    NativeExecutionScope& operator=(const NativeExecutionScope&) = delete;

    std::uint32_t continuation() const { return continuation_; }

private:
    Core& core_;
    std::uint32_t savedPc_;
    std::uint32_t savedMarker_;
    std::uint32_t continuation_;  // the ra at entry
};

}  // namespace psx::cpu
