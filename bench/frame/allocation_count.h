#pragma once

#include <cstdint>

namespace bench {

// Global allocations made so far by this process: the frame benches link a
// counting replacement of operator new to prove their paths allocate nothing.
std::uint64_t allocationCount();

}  // namespace bench
