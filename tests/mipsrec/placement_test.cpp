// Code placement in a caller's code buffer: blocks, the dispatcher and the
// RW wrapper live inside it, a buffer below 4 GiB gives 32-bit LUT entries,
// a full buffer is cleaned of old blocks, and a second state shares it.

#include "Harness.h"

#include "mipsrec/blockcache.h"

#include <gtest/gtest.h>

#include <sys/mman.h>

#include <algorithm>
#include <string>
#include <vector>

#include "support/log_capture.h"

namespace {

using namespace mips;

constexpr uint32_t kCode = 0x80010000;

class CodeBuffer {
public:
    explicit CodeBuffer(size_t bytes) : bytes_(bytes) {
        memory_ =
            mmap(nullptr, bytes, PROT_READ | PROT_WRITE | PROT_EXEC, MAP_PRIVATE | MAP_ANONYMOUS | MAP_32BIT, -1, 0);
        if (memory_ == MAP_FAILED) {
            memory_ = nullptr;
        }
    }
    ~CodeBuffer() {
        if (memory_) {
            munmap(memory_, bytes_);
        }
    }
    void* data() const { return memory_; }
    size_t size() const { return bytes_; }
    bool holds(const void* code) const {
        const auto* p = static_cast<const char*>(code);
        return p >= static_cast<const char*>(memory_) && p < static_cast<const char*>(memory_) + bytes_;
    }

private:
    size_t bytes_;
    void* memory_;
};

// A machine whose map gives the buffer as entry 17.
struct BufferedMachine : TestMachine {
    explicit BufferedMachine(const CodeBuffer& buffer) {
        mipsrec_destroy(state);
        map[MAP_CODE_BUFFER] = {0, uint32_t(buffer.size()), buffer.data(), nullptr, nullptr};
        state = mipsrec_init("test", map, 18, &ops);
    }
};

// A chain of small blocks: each adds to v0 and jumps to the next.
std::vector<uint32_t> chain(uint32_t blocks) {
    std::vector<uint32_t> words;
    for (uint32_t i = 0; i < blocks; ++i) {
        const uint32_t next = kCode + 4 * uint32_t(words.size() + 3);
        words.insert(words.end(), {addiu(v0, v0, int(i + 1)), j(next), nop});
    }
    words.push_back(break_);
    return words;
}

TEST(Placement, CodeLivesInTheCallersBuffer) {
    CodeBuffer buffer(1 << 20);
    ASSERT_NE(buffer.data(), nullptr);
    const std::vector<std::string> lines = testsupport::captureLines("mipsrec", [&] {
        BufferedMachine machine(buffer);
        ASSERT_NE(machine.state, nullptr);
        EXPECT_TRUE(machine.state->lut_32bit);
        EXPECT_TRUE(buffer.holds(machine.state->dispatcher->function));
        EXPECT_TRUE(buffer.holds(machine.state->rw_wrapper));
        machine.write(kCode, chain(20));
        EXPECT_EQ(machine.runUntilStop(kCode), kCode + 4 * 60);
        EXPECT_EQ(machine.gpr()[v0], 210u);
        const mipsrec_block* block = mipsrec_find_block(machine.state->block_cache, kCode);
        ASSERT_NE(block, nullptr);
        EXPECT_TRUE(buffer.holds(block->function));

        // A second state shares the allocator, with 8-byte LUT entries.
        BufferedMachine second(buffer);
        ASSERT_NE(second.state, nullptr);
        EXPECT_FALSE(second.state->lut_32bit);
        second.write(kCode, chain(3));
        second.runUntilStop(kCode);
        EXPECT_EQ(second.gpr()[v0], 6u);
        EXPECT_TRUE(buffer.holds(mipsrec_find_block(second.state->block_cache, kCode)->function));
    });
    EXPECT_EQ(std::ranges::count(lines, "[mipsrec] Using 32-bit LUT"), 1) << "only the first state has the buffer";
}

TEST(Placement, AFullBufferIsCleanedOfOldBlocks) {
    // Room for the dispatcher, the wrapper and a handful of blocks.
    CodeBuffer buffer(12 * 1024);
    ASSERT_NE(buffer.data(), nullptr);
    BufferedMachine machine(buffer);
    ASSERT_NE(machine.state, nullptr);
    machine.write(kCode, chain(200));
    // Blocks age by the clock: run in segments far apart so old ones may go.
    // The cleaning is said with no debug channel on.
    const std::vector<std::string> lines = testsupport::captureLines("", [&] {
        uint32_t pc = kCode;
        for (int segment = 0; segment < 400 && !(mipsrec_exit_flags(machine.state) & EXIT_FLAG_BREAK); ++segment) {
            mipsrec_reset_cycle_count(machine.state, uint32_t(segment) * 0x10000000u);
            pc = mipsrec_execute(machine.state, pc, uint32_t(segment) * 0x10000000u + 16);
        }
    });
    EXPECT_EQ(mipsrec_exit_flags(machine.state) & EXIT_FLAG_BREAK, EXIT_FLAG_BREAK);
    EXPECT_EQ(machine.gpr()[v0], 200u * 201u / 2);
    EXPECT_TRUE(testsupport::anyLineContains(lines, "[mipsrec] Running out of code space. Cleaning block cache..."));
}

TEST(Placement, ABufferTooSmallForAnAllocatorGivesNoState) {
    CodeBuffer buffer(4096);
    ASSERT_NE(buffer.data(), nullptr);
    TestMachine machine;
    mipsrec_destroy(machine.state);
    machine.map[MAP_CODE_BUFFER] = {0, 16, buffer.data(), nullptr, nullptr};
    testing::internal::CaptureStderr();
    machine.state = mipsrec_init("test", machine.map, 18, &machine.ops);
    EXPECT_EQ(machine.state, nullptr);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("Unable to initialize code buffer"), std::string::npos);
    machine.state = mipsrec_init("test", machine.map, 17, &machine.ops);
    EXPECT_NE(machine.state, nullptr) << "a map without entry 17 needs no buffer";
}

}  // namespace
