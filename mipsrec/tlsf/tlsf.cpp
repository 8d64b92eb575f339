#include "mipsrec/tlsf/tlsf.h"

#include <bit>
#include <cstdint>
#include <new>

namespace {

// Free lists are kept per size class: the first level splits sizes by their
// highest bit, the second level splits each power-of-two range into 16 equal
// parts. Sizes below 256 bytes share first level 0 in 16-byte steps.
constexpr unsigned kAlignLog2 = 4;
constexpr unsigned kSecondLevelLog2 = 4;
constexpr unsigned kSecondLevelCount = 1u << kSecondLevelLog2;
constexpr unsigned kFirstLevelShift = kAlignLog2 + kSecondLevelLog2;
constexpr size_t kSmallBlock = size_t(1) << kFirstLevelShift;
constexpr unsigned kFirstLevelCount = 64 - kFirstLevelShift + 1;

constexpr size_t kFreeBit = 1;
constexpr size_t kPrevFreeBit = 2;
constexpr size_t kSizeMask = ~size_t(kTlsfAlignment - 1);

// A block: its header, then its payload. The header always holds the block
// in front of it, so neighbours are found in both directions without scans.
struct block {
    size_t size_flags;  // payload bytes, plus the free and previous-free bits
    block* prev_phys;
    // Only meaningful while the block is free (they lie in the payload).
    block* next_free;
    block* prev_free;

    size_t size() const { return size_flags & kSizeMask; }
    bool is_free() const { return size_flags & kFreeBit; }
    bool prev_is_free() const { return size_flags & kPrevFreeBit; }
    void set_size(size_t size) { size_flags = size | (size_flags & ~kSizeMask); }
    void set_flag(size_t bit, bool on) { size_flags = on ? size_flags | bit : size_flags & ~bit; }
};

constexpr size_t kHeaderSize = offsetof(block, next_free);
constexpr size_t kMinPayload = sizeof(block) - kHeaderSize;
static_assert(kHeaderSize % kTlsfAlignment == 0 && kMinPayload % kTlsfAlignment == 0);

block* from_payload(const void* memory) {
    return reinterpret_cast<block*>(const_cast<char*>(static_cast<const char*>(memory)) - kHeaderSize);
}

void* payload(block* b) { return reinterpret_cast<char*>(b) + kHeaderSize; }

block* next_phys(block* b) { return reinterpret_cast<block*>(reinterpret_cast<char*>(b) + kHeaderSize + b->size()); }

size_t align_up(size_t size) { return (size + kTlsfAlignment - 1) & kSizeMask; }

unsigned highest_bit(size_t value) { return 63u - unsigned(std::countl_zero(uint64_t(value))); }

struct size_class {
    unsigned first, second;
};

size_class class_of(size_t size) {
    if (size < kSmallBlock) {
        return {0, unsigned(size >> kAlignLog2)};
    }
    const unsigned top = highest_bit(size);
    const unsigned second = unsigned(size >> (top - kSecondLevelLog2)) ^ kSecondLevelCount;
    return {top - kFirstLevelShift + 1, second};
}

// The class to search for a request: rounded up so that every block listed in
// it (or in a higher class) is large enough.
size_class search_class(size_t size) {
    if (size >= kSmallBlock) {
        size += (size_t(1) << (highest_bit(size) - kSecondLevelLog2)) - 1;
    }
    return class_of(size);
}

}  // namespace

struct mipsrec_tlsf {
    uint64_t first_map;
    uint32_t second_map[kFirstLevelCount];
    block* heads[kFirstLevelCount][kSecondLevelCount];
    char* pool_begin;
    char* pool_end;
};

namespace {

void insert_free(mipsrec_tlsf* t, block* b) {
    const size_class c = class_of(b->size());
    block*& head = t->heads[c.first][c.second];
    b->next_free = head;
    b->prev_free = nullptr;
    if (head) {
        head->prev_free = b;
    }
    head = b;
    t->first_map |= uint64_t(1) << c.first;
    t->second_map[c.first] |= 1u << c.second;
}

void remove_free(mipsrec_tlsf* t, block* b) {
    const size_class c = class_of(b->size());
    if (b->prev_free) {
        b->prev_free->next_free = b->next_free;
    } else {
        t->heads[c.first][c.second] = b->next_free;
    }
    if (b->next_free) {
        b->next_free->prev_free = b->prev_free;
    }
    if (!t->heads[c.first][c.second]) {
        t->second_map[c.first] &= ~(1u << c.second);
        if (!t->second_map[c.first]) {
            t->first_map &= ~(uint64_t(1) << c.first);
        }
    }
}

block* find_free(mipsrec_tlsf* t, size_class c) {
    if (c.first >= kFirstLevelCount) {
        return nullptr;
    }
    uint32_t second = t->second_map[c.first] & (~0u << c.second);
    if (!second) {
        const uint64_t first = c.first + 1 < 64 ? t->first_map & (~uint64_t(0) << (c.first + 1)) : 0;
        if (!first) {
            return nullptr;
        }
        c.first = unsigned(std::countr_zero(first));
        second = t->second_map[c.first];
    }
    return t->heads[c.first][unsigned(std::countr_zero(second))];
}

void mark_free(block* b) {
    b->set_flag(kFreeBit, true);
    block* next = next_phys(b);
    next->prev_phys = b;
    next->set_flag(kPrevFreeBit, true);
}

void mark_used(block* b) {
    b->set_flag(kFreeBit, false);
    next_phys(b)->set_flag(kPrevFreeBit, false);
}

// Cuts the payload beyond size off b as a block of its own and returns it, or
// none when the rest could not hold a block.
block* split(block* b, size_t size) {
    if (b->size() < size + kHeaderSize + kMinPayload) {
        return nullptr;
    }
    block* rest = reinterpret_cast<block*>(static_cast<char*>(payload(b)) + size);
    rest->size_flags = 0;
    rest->set_size(b->size() - size - kHeaderSize);
    rest->prev_phys = b;
    b->set_size(size);
    next_phys(rest)->prev_phys = rest;
    return rest;
}

// Absorbs b's free physical neighbours, unlisting them; returns the merged block.
block* merge_neighbours(mipsrec_tlsf* t, block* b) {
    if (b->prev_is_free()) {
        block* prev = b->prev_phys;
        remove_free(t, prev);
        prev->set_size(prev->size() + kHeaderSize + b->size());
        b = prev;
        next_phys(b)->prev_phys = b;
    }
    block* next = next_phys(b);
    if (next->is_free()) {
        remove_free(t, next);
        b->set_size(b->size() + kHeaderSize + next->size());
        next_phys(b)->prev_phys = b;
    }
    return b;
}

void release(mipsrec_tlsf* t, block* b) {
    mark_free(b);
    b = merge_neighbours(t, b);
    insert_free(t, b);
}

size_t request_size(size_t size) {
    const size_t aligned = align_up(size);
    return aligned < kMinPayload ? kMinPayload : aligned;
}

}  // namespace

mipsrec_tlsf* tlsf_create_with_pool(void* memory, size_t bytes) {
    const auto start = reinterpret_cast<uintptr_t>(memory);
    const uintptr_t aligned = (start + kTlsfAlignment - 1) & kSizeMask;
    if (!memory || bytes < aligned - start) {
        return nullptr;
    }
    const size_t usable = (bytes - (aligned - start)) & kSizeMask;
    // One block with its header, and the closing sentinel header.
    if (usable < 2 * kHeaderSize + kMinPayload) {
        return nullptr;
    }
    auto* t = new (std::nothrow) mipsrec_tlsf{};
    if (!t) {
        return nullptr;
    }
    t->pool_begin = reinterpret_cast<char*>(aligned);
    t->pool_end = t->pool_begin + usable;

    auto* first = reinterpret_cast<block*>(t->pool_begin);
    first->size_flags = 0;
    first->prev_phys = nullptr;
    first->set_size(usable - 2 * kHeaderSize);
    block* sentinel = next_phys(first);
    sentinel->size_flags = 0;
    sentinel->prev_phys = first;
    mark_free(first);
    insert_free(t, first);
    return t;
}

void tlsf_destroy(mipsrec_tlsf* tlsf) { delete tlsf; }

void* tlsf_malloc(mipsrec_tlsf* tlsf, size_t size) {
    if (size == 0 || size > (size_t(1) << 62)) {
        return nullptr;
    }
    const size_t wanted = request_size(size);
    block* b = find_free(tlsf, search_class(wanted));
    if (!b) {
        return nullptr;
    }
    remove_free(tlsf, b);
    mark_used(b);
    if (block* rest = split(b, wanted)) {
        rest->set_flag(kPrevFreeBit, false);
        release(tlsf, rest);
    }
    return payload(b);
}

void tlsf_free(mipsrec_tlsf* tlsf, void* memory) {
    if (memory) {
        release(tlsf, from_payload(memory));
    }
}

void tlsf_shrink(mipsrec_tlsf* tlsf, void* memory, size_t size) {
    block* b = from_payload(memory);
    if (block* rest = split(b, request_size(size))) {
        rest->set_flag(kPrevFreeBit, false);
        release(tlsf, rest);
    }
}

size_t tlsf_block_size(const void* memory) { return from_payload(memory)->size(); }

bool tlsf_owns(const mipsrec_tlsf* tlsf, const void* memory) {
    const char* p = static_cast<const char*>(memory);
    return p >= tlsf->pool_begin && p < tlsf->pool_end;
}
