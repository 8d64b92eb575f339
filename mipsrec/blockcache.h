/*
 * Declares the table of compiled blocks kept for one state. It covers lookup by pc, including a
 * variant that starts from a given bucket, and registration and unregistration that keep the LUT
 * in step. It also declares the hash and staleness checks, invalidation of an address range, and
 * freeing of blocks with one block optionally spared.
 */
#pragma once
// The block cache: every block of a state, found by pc, and the bitmap of
// guest words covered by blocks so that writes elsewhere cost a bit scan.

#include "mipsrec/internal.h"

inline constexpr uint32_t kBlockBuckets = 0x4000;
// One page slot per 1024 LUT entries.
inline constexpr uint32_t kLutPages = kLutEntries >> 10;

struct mipsrec_block_cache {
    mipsrec_state* state;
    mipsrec_block* buckets[kBlockBuckets];
    mipsrec_block* pages[kLutPages];
    uint32_t longest_block;
    // One bit per LUT entry, packed 64 to a word.
    uint64_t code_bitmap[kLutEntries / 64];
};

mipsrec_block_cache* mipsrec_blockcache_init(mipsrec_state* state);
void mipsrec_free_block_cache(mipsrec_block_cache* cache);

mipsrec_block* mipsrec_find_block(mipsrec_block_cache* cache, uint32_t pc);
mipsrec_block* mipsrec_find_block_from_lut(mipsrec_block_cache* cache, uint32_t bucket, uint32_t pc);
uint32_t mipsrec_get_lut_entry(const mipsrec_block* block);
void mipsrec_register_block(mipsrec_block_cache* cache, mipsrec_block* block);
void mipsrec_unregister_block(mipsrec_block_cache* cache, mipsrec_block* block);
void remove_from_code_lut(mipsrec_block_cache* cache, mipsrec_block* block);

uint32_t mipsrec_calculate_block_hash(const mipsrec_block* block);
bool mipsrec_block_is_outdated(mipsrec_state* state, mipsrec_block* block);

void mipsrec_invalidate_blocks(mipsrec_block_cache* cache, uint32_t address, uint32_t length);

void mipsrec_free_blocks(mipsrec_block_cache* cache, const mipsrec_block* except, bool all);
void mipsrec_remove_outdated_blocks(mipsrec_block_cache* cache, const mipsrec_block* except);
void mipsrec_free_all_blocks(mipsrec_block_cache* cache);
