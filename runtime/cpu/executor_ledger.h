#pragma once

#include <array>
#include <string>
#include <string_view>

#include "cpu/ExecutorCounters.h"
#include "keplin/log.h"

// The executor's counters as five text lines, for logs and the debug console.
namespace psx::cpu {

std::array<std::string, 5> ledgerLines(const ExecutorCounters& counters);

// Each line as "<tag>: <line>" on channel "guest".
void logLedger(const ExecutorCounters& counters, std::string_view tag, keplin::Level level);

}  // namespace psx::cpu
