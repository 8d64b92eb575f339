#pragma once

#include <array>
#include <cstdint>

namespace kit::spu {

// Stereo frames made but not yet rendered. When the host falls more than
// the capacity behind, the oldest frames give way.
class OutputQueue {
public:
    static constexpr std::uint32_t kCapacity = 4096;

    void push(std::int16_t left, std::int16_t right);
    std::int32_t pop(std::int16_t* out, std::int32_t maxFrames);
    void clear() { head_ = count_ = 0; }

    bool valid() const { return head_ < kCapacity && count_ <= kCapacity; }

    template <class Archive>
    void transfer(Archive& archive) {
        archive.field(samples_);
        archive.field(head_);
        archive.field(count_);
    }

private:
    std::array<std::int16_t, 2 * kCapacity> samples_{};
    std::uint32_t head_ = 0;
    std::uint32_t count_ = 0;
};

}  // namespace kit::spu
