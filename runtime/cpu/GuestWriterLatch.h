#pragma once

#include <array>
#include <cstdint>

namespace psx::cpu {

// A shadow call stack kept at every block entry: which guest function is
// running, for vertex places and for attributing work to guest functions.
// Its frames survive between runs.
struct GuestWriterLatch {
    struct Frame {
        std::uint32_t entry = 0;          // the called function
        std::uint32_t returnAddress = 0;  // the ra it will return to
    };

    // A frame pushed by a guest call that native code makes, for the
    // duration of the call.
    class CallFrame;

    std::array<Frame, 64> frames{};  // a ring: frame n lives in slot n mod 64
    std::uint64_t depth = 0;         // frames pushed; may exceed 64
    std::uint32_t currentBlock = 0;
    std::uint32_t lastRa = 0;  // one-entry cache of the instruction 8 bytes before ra
    std::uint32_t lastRaInstruction = 0;

    // Follows calls and returns from the block about to run. The caller reads
    // the instruction before ra only when ra changed (0 otherwise).
    void enterBlock(std::uint32_t pc, std::uint32_t ra, const std::uint32_t* registers,
                    std::uint32_t instructionBeforeRa);
    // No frames and no block, and the instruction cache emptied so that the
    // next block entry reads afresh (after guest RAM was replaced).
    void reset();
    const Frame& top() const { return frames[(depth - 1) % frames.size()]; }
    std::uint32_t function() const { return depth == 0 ? 0 : top().entry; }

private:
    void push(std::uint32_t entry, std::uint32_t returnAddress);
    void returnPastFrames(std::uint32_t pc);
    bool isCall(std::uint32_t pc, std::uint32_t ra, const std::uint32_t* registers, std::uint32_t instructionBeforeRa);
};

// The latch is as it was before the call afterwards, also when the call is
// left by an exception.
class GuestWriterLatch::CallFrame {
public:
    CallFrame(GuestWriterLatch& latch, std::uint32_t entry, std::uint32_t returnAddress);
    ~CallFrame();
    CallFrame(const CallFrame&) = delete;
    CallFrame& operator=(const CallFrame&) = delete;

private:
    GuestWriterLatch& latch_;
    GuestWriterLatch saved_;
};

}  // namespace psx::cpu
