/*
 * Keeps stereo frames in a ring of interleaved left/right pairs, where head_ is the oldest frame
 * and count_ counts the frames from it.
 */
#include "kit/spu/OutputQueue.h"

#include <algorithm>

namespace kit::spu {

void OutputQueue::push(std::int16_t left, std::int16_t right) {
    // When the ring is full, the oldest frame is dropped, so a push always stores the newest
    // frame.
    if (count_ == kCapacity) {
        head_ = (head_ + 1) % kCapacity;
        --count_;
    }
    const std::uint32_t tail = (head_ + count_) % kCapacity;
    samples_[2 * tail] = left;
    samples_[2 * tail + 1] = right;
    ++count_;
}

std::int32_t OutputQueue::pop(std::int16_t* out, std::int32_t maxFrames) {
    // A negative request pops nothing.
    const auto n = std::min(count_, static_cast<std::uint32_t>(std::max(maxFrames, 0)));
    for (std::uint32_t i = 0; i < n; ++i) {
        out[2 * i] = samples_[2 * head_];
        out[2 * i + 1] = samples_[2 * head_ + 1];
        head_ = (head_ + 1) % kCapacity;
    }
    count_ -= n;
    return static_cast<std::int32_t>(n);
}

}  // namespace kit::spu
