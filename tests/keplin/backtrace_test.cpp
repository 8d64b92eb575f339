/*
 * Tests capturing and logging of host backtraces. descend recurses to a set depth so that the
 * capture happens deep in a real stack, then either fills a frame buffer or logs a backtrace. The
 * fixture sends every keplin log line into lines_, so each test can check the single line written,
 * its frame count and one " | [n] " part per frame.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "keplin/host_backtrace.h"
#include "keplin/log.h"

namespace {

// Deep enough that the caps, not the stack, limit what is captured.
[[gnu::noinline]] int descend(int depth, void** frames, int max, bool log) {
    // 80 levels give more frames than either cap under test, so the returned counts show the caps.
    if (depth > 0) {
        const int got = descend(depth - 1, frames, max, log);
        asm volatile("" ::: "memory");  // keeps the recursion from becoming a loop
        return got;
    }
    if (log) {
        orvanta::host::logBacktrace(max);
        return 0;
    }
    // Returns how many frames were written into `frames`, which is never more than `max`.
    return orvanta::host::captureBacktrace(frames, max);
}

// Searching again from at + 1 counts overlapping matches too; the tests use it to count " | ["
// parts, one per frame.
std::size_t count_of(const std::string& text, const std::string& piece) {
    std::size_t count = 0;
    for (std::size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1)) {
        ++count;
    }
    return count;
}

class Backtrace : public testing::Test {
protected:
    // The lambda captures this, so TearDown must clear the sink before the fixture and lines_ are
    // destroyed.
    void SetUp() override {
        keplin::set_sink([this](keplin::Level, std::string_view line) { lines_.emplace_back(line); });
    }
    void TearDown() override { keplin::set_sink({}); }
    std::vector<std::string> lines_;
};

TEST_F(Backtrace, CapturesAreCapped) {
    void* frames[100];
    // Room for 100 frames still yields 64: capture has its own cap above the caller's max, and
    // with max 5 it returns exactly 5.
    EXPECT_EQ(descend(80, frames, 100, false), 64);
    EXPECT_EQ(descend(80, frames, 5, false), 5);
    // The first frame is the caller, not the capture function.
    const auto offset = reinterpret_cast<std::uintptr_t>(frames[0]) - reinterpret_cast<std::uintptr_t>(&descend);
    // Counting from descend's entry point, frames[0] must fall within 256 bytes, that is, inside
    // descend's own code.
    EXPECT_LT(offset, 256u);

    descend(80, frames, 100, true);
    ASSERT_EQ(lines_.size(), 1u);
    // Logging stops at 32 frames even though 100 were allowed and the stack is deeper.
    EXPECT_NE(lines_[0].find("[host-backtrace] host backtrace: 32 frame(s) captured | [0] "), std::string::npos);
    EXPECT_EQ(count_of(lines_[0], " | ["), 32u);
}

TEST_F(Backtrace, EmitsOnePartPerFrame) {
    void* frames[3];
    const int got = descend(5, frames, 3, false);
    ASSERT_EQ(got, 3);
    // The level and tag given form the line prefix, here "[cd:warn]", followed by the frame count
    // and one part per frame.
    orvanta::host::emitBacktrace(keplin::Level::warn, "cd", std::span<void* const>(frames, 3));
    ASSERT_EQ(lines_.size(), 1u);
    const std::string& line = lines_[0];
    EXPECT_NE(line.find("[cd:warn] host backtrace: 3 frame(s) captured | [0] "), std::string::npos) << line;
    EXPECT_NE(line.find(" | [1] "), std::string::npos);
    EXPECT_NE(line.find(" | [2] "), std::string::npos);
    EXPECT_EQ(count_of(line, " | ["), 3u);
}

}  // namespace
