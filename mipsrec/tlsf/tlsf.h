#pragma once
// A two-level segregated fit allocator over one caller-owned pool: constant
// time allocation and release, immediate coalescing of free neighbours.
// Generated code is placed with it when a caller supplies a code buffer.
// The control record lives outside the pool; block headers live inside it.

#include <cstddef>

struct mipsrec_tlsf;

inline constexpr size_t kTlsfAlignment = 16;

// None when the pool cannot hold a single block.
mipsrec_tlsf* tlsf_create_with_pool(void* memory, size_t bytes);
void tlsf_destroy(mipsrec_tlsf* tlsf);

// 16-byte aligned memory of at least size bytes, or none.
void* tlsf_malloc(mipsrec_tlsf* tlsf, size_t size);
void tlsf_free(mipsrec_tlsf* tlsf, void* memory);
// Gives the tail beyond size back to the pool; the memory stays in place.
void tlsf_shrink(mipsrec_tlsf* tlsf, void* memory, size_t size);

// The usable bytes of an allocation (at least what was asked for).
size_t tlsf_block_size(const void* memory);
// Whether memory lies inside the allocator's pool.
bool tlsf_owns(const mipsrec_tlsf* tlsf, const void* memory);
