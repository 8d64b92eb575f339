#include "keplin/host_backtrace.h"

#include <execinfo.h>

#include <algorithm>
#include <cstdlib>

namespace orvanta::host {
namespace {

constexpr int kCaptureLimit = 64;
constexpr int kLogLimit = 32;

// Asks for one frame more than wanted and drops the first, which belongs
// to the function that called this one (inlined here, so it is the caller's
// own frame that is dropped).
[[gnu::always_inline]] inline int capture_skipping_own(void** frames, int wanted) {
    void* all[kCaptureLimit + 1];
    const int got = ::backtrace(all, std::clamp(wanted, 0, kCaptureLimit) + 1);
    const int kept = std::max(got - 1, 0);
    std::copy_n(all + 1, kept, frames);
    return kept;
}

}  // namespace

[[gnu::noinline]] int captureBacktrace(void** frames, int max) {
    return capture_skipping_own(frames, std::min(max, kCaptureLimit));
}

void emitBacktrace(keplin::Level level, const char* channel, std::span<void* const> frames) {
    keplin::Line line;
    line.add("host backtrace: {} frame(s) captured", frames.size());
    char** symbols = ::backtrace_symbols(frames.data(), static_cast<int>(frames.size()));
    for (std::size_t i = 0; i < frames.size(); ++i) {
        const char* symbol = symbols != nullptr && symbols[i] != nullptr ? symbols[i] : "?";
        line.add(" | [{}] {}", i, symbol);
    }
    std::free(symbols);
    line.flush(level, channel);
}

[[gnu::noinline]] void logBacktrace(int max) {
    void* frames[kLogLimit];
    const int count = capture_skipping_own(frames, std::min(max, kLogLimit));
    emitBacktrace(keplin::Level::info, "host-backtrace",
                  std::span<void* const>(frames, static_cast<std::size_t>(count)));
}

}  // namespace orvanta::host
