#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <span>
#include <utility>
#include <vector>

namespace psx::present {

// A version that no write has taken before, on any thread.
std::uint64_t freshVersion();

// A vector whose every write takes a fresh version, while a copy keeps the
// version of what it copies: equal versions always mean equal contents. A
// holder that keeps something worked out from the contents stamps it with
// the version and knows it current exactly while the versions match,
// whoever wrote in between and however. Reading through a const reference
// leaves the version; every non-const access takes a new one, even when
// the caller only reads, so readers that care go through a const reference.
// The version of a vector never written is 0, and it is empty.
template <class T>
class VersionedVector {
public:
    using value_type = T;
    using size_type = std::size_t;
    using const_iterator = const T*;
    using iterator = const T*;  // writes go through the named functions below

    VersionedVector() = default;
    VersionedVector(std::initializer_list<T> items) : items_(items), version_(freshVersion()) {}
    VersionedVector(const VersionedVector&) = default;
    VersionedVector(VersionedVector&& other) noexcept
        : items_(std::move(other.items_)), version_(std::exchange(other.version_, 0)) {
        other.items_.clear();
    }
    VersionedVector& operator=(const VersionedVector&) = default;
    VersionedVector& operator=(VersionedVector&& other) noexcept {
        if (this != &other) {
            items_ = std::move(other.items_);
            version_ = std::exchange(other.version_, 0);
            other.items_.clear();
        }
        return *this;
    }
    VersionedVector& operator=(const std::vector<T>& items) {
        items_ = items;
        return touched();
    }
    VersionedVector& operator=(std::vector<T>&& items) {
        items_ = std::move(items);
        return touched();
    }
    VersionedVector& operator=(std::initializer_list<T> items) {
        items_ = items;
        return touched();
    }

    std::uint64_t version() const { return version_; }

    const T* begin() const { return items_.data(); }
    const T* end() const { return items_.data() + items_.size(); }
    const T* cbegin() const { return begin(); }
    const T* cend() const { return end(); }
    const T* data() const { return items_.data(); }
    std::size_t size() const { return items_.size(); }
    bool empty() const { return items_.empty(); }
    std::size_t capacity() const { return items_.capacity(); }
    const T& operator[](std::size_t i) const { return items_[i]; }
    const T& at(std::size_t i) const { return items_.at(i); }
    const T& front() const { return items_.front(); }
    const T& back() const { return items_.back(); }

    // Element access for writing.
    T& operator[](std::size_t i) { return touched().items_[i]; }
    T& at(std::size_t i) { return touched().items_.at(i); }
    T& front() { return touched().items_.front(); }
    T& back() { return touched().items_.back(); }
    std::span<T> edit() { return touched().items_; }

    void push_back(const T& item) { touched().items_.push_back(item); }
    void push_back(T&& item) { touched().items_.push_back(std::move(item)); }
    template <class... Args>
    T& emplace_back(Args&&... args) {
        return touched().items_.emplace_back(std::forward<Args>(args)...);
    }
    template <class Iterator>
    void insert(const T* at, Iterator first, Iterator last) {
        const auto offset = at - begin();
        touched().items_.insert(items_.begin() + offset, first, last);
    }
    template <class Iterator>
    void assign(Iterator first, Iterator last) {
        touched().items_.assign(first, last);
    }
    void assign(std::size_t count, const T& item) { touched().items_.assign(count, item); }
    void resize(std::size_t count) { touched().items_.resize(count); }
    void pop_back() { touched().items_.pop_back(); }
    void clear() { touched().items_.clear(); }
    // Capacity is not content: the version stays.
    void reserve(std::size_t count) { items_.reserve(count); }

    friend bool operator==(const VersionedVector& a, const VersionedVector& b) { return a.items_ == b.items_; }

private:
    VersionedVector& touched() {
        version_ = freshVersion();
        return *this;
    }

    std::vector<T> items_;
    std::uint64_t version_ = 0;
};

}  // namespace psx::present
