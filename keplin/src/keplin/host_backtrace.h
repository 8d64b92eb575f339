#pragma once

#include <span>

#include "keplin/log.h"

// The calling thread's host call stack, written to the log as one line.
namespace orvanta::host {

// Fills at most min(max, 64) return addresses of the caller's stack, not
// counting this function; returns how many.
int captureBacktrace(void** frames, int max);

// One line: "host backtrace: N frame(s) captured" and " | [i] symbol" per
// frame ("?" when no symbol text is available).
void emitBacktrace(keplin::Level level, const char* channel, std::span<void* const> frames);

// At most min(max, 32) frames of the caller at info level on channel
// "host-backtrace".
void logBacktrace(int max);

}  // namespace orvanta::host
