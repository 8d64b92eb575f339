#pragma once

#include <array>
#include <cstddef>

namespace psx::gpu {

// Up to N values kept in place, for results too small to allocate.
template <class T, std::size_t N>
class FixedList {
public:
    void push(const T& value) { items_[count_++] = value; }
    std::size_t size() const { return count_; }
    bool empty() const { return count_ == 0; }
    const T& operator[](std::size_t index) const { return items_[index]; }
    const T* begin() const { return items_.data(); }
    const T* end() const { return items_.data() + count_; }

private:
    std::array<T, N> items_{};
    std::size_t count_ = 0;
};

}  // namespace psx::gpu
