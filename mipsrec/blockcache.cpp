/*
 * Indexes blocks twice: in hash buckets by start word, and in pages of 1024 LUT slots by start
 * slot. A bitmap marks every LUT slot some block covers. Guest writes reach mipsrec_invalidate,
 * which uses the bitmap to skip memory without code and otherwise nulls the LUT range of each
 * overlapping block. A null entry at a block's start means revoked, and mipsrec_block_is_outdated
 * then rehashes the guest words to restore the entry or report the block. longest_block bounds how
 * far before a range an overlapping block can start.
 */
#include "mipsrec/blockcache.h"

#include "mipsrec/block.h"

namespace {

// Invalidations longer than this many bytes are cut down to it; during cleanup, blocks younger
// than kYoungBlockCycles cycles may be kept.
constexpr uint32_t kMaxInvalidation = 0x200000;
constexpr uint32_t kYoungBlockCycles = 0x8000001;

// Word index masked to a bucket; the mask acts as a modulo when kBlockBuckets is a power of two.
uint32_t bucket_of(uint32_t pc) { return (pc >> 2) & (kBlockBuckets - 1); }

// Clips a run of slots to the LUT's end: starting 2 slots before the end, a count of 5 gives 2; a
// start past the end gives 0.
uint32_t words_in_lut(uint32_t first, uint32_t count) {
    return first >= kLutEntries ? 0 : (count < kLutEntries - first ? count : kLutEntries - first);
}

// Slot i lives in bitmap word i / 64 at bit i % 64, so slot 130 is word 2, bit 2.
void set_bits(mipsrec_block_cache* cache, uint32_t first, uint32_t count, bool value) {
    for (uint32_t i = first, end = first + words_in_lut(first, count); i < end; ++i) {
        if (value) {
            cache->code_bitmap[i / 64] |= uint64_t(1) << (i % 64);
        } else {
            cache->code_bitmap[i / 64] &= ~(uint64_t(1) << (i % 64));
        }
    }
}

bool any_bit(const mipsrec_block_cache* cache, uint32_t first, uint32_t count) {
    for (uint32_t i = first, end = first + words_in_lut(first, count); i < end; ++i) {
        if (cache->code_bitmap[i / 64] & (uint64_t(1) << (i % 64))) {
            return true;
        }
    }
    return false;
}

// Nulls each slot the block covers, which marks it revoked and drops any entry points inside it.
void clear_lut_range(mipsrec_state* state, const mipsrec_block* block) {
    const uint32_t first = lut_offset(block->pc);
    for (uint32_t i = first, end = first + words_in_lut(first, block->opcode_count); i < end; ++i) {
        lut_write(state, i, nullptr);
    }
}

// Page of the earliest slot from which a block of longest slots could still reach first. For
// example, first 3000 with longest 512 gives page 2, and a first below longest gives page 0.
uint32_t first_page_before(uint32_t first, uint32_t longest) { return first >= longest ? (first - longest) >> 10 : 0; }

// Walks the link fields of the chain chosen by the member pointer, so removing the head needs no
// special case; returns false if the block is absent.
bool unlink(mipsrec_block** head, mipsrec_block* block, mipsrec_block* mipsrec_block::*link) {
    for (mipsrec_block** it = head; *it; it = &((*it)->*link)) {
        if (*it == block) {
            *it = block->*link;
            return true;
        }
    }
    return false;
}

// Points back at compiled code, or at the lookup stub so the next dispatch compiles the block.
void restore_lut_entry(mipsrec_state* state, mipsrec_block* block) {
    lut_write(state, lut_offset(block->pc), block->function ? block->function : state->entries.block_lookup);
}

// Same steps as free_dead_block; the DEAD flag stops a second free.
void drop_block(mipsrec_block_cache* cache, mipsrec_block* block) {
    if (block->flags & BLOCK_FLAG_DEAD) {
        return;
    }
    block->flags |= BLOCK_FLAG_DEAD;
    remove_from_code_lut(cache, block);
    mipsrec_unregister_block(cache, block);
    mipsrec_free_block(cache->state, block);
}

}  // namespace

mipsrec_block_cache* mipsrec_blockcache_init(mipsrec_state* state) {
    auto* cache = static_cast<mipsrec_block_cache*>(mipsrec_calloc(state, MEM_USE_STATE, sizeof(mipsrec_block_cache)));
    if (cache) {
        cache->state = state;
    }
    return cache;
}

void mipsrec_free_block_cache(mipsrec_block_cache* cache) {
    mipsrec_free_all_blocks(cache);
    mipsrec_free(cache->state, MEM_USE_STATE, sizeof(mipsrec_block_cache), cache);
}

// Matches the block starting at the same physical address, so segment-mirrored pcs find one block;
// only the bucket of pc is scanned.
mipsrec_block* mipsrec_find_block(mipsrec_block_cache* cache, uint32_t pc) {
    const uint32_t physical = kunseg(pc);
    for (mipsrec_block* block = cache->buckets[bucket_of(pc)]; block; block = block->next) {
        if (kunseg(block->pc) == physical) {
            return block;
        }
    }
    return nullptr;
}

// Finds a block containing pc, not only one starting at it: a start of 0x1000 with 8 opcodes
// covers 0x1000 up to 0x101F.
mipsrec_block* mipsrec_find_block_from_lut(mipsrec_block_cache* cache, uint32_t bucket, uint32_t pc) {
    const uint32_t physical = kunseg(pc);
    for (mipsrec_block* block = cache->buckets[bucket & (kBlockBuckets - 1)]; block; block = block->next) {
        const uint32_t start = kunseg(block->pc);
        if (physical >= start && physical - start < 4u * block->opcode_count) {
            return block;
        }
    }
    return nullptr;
}

// Low 16 bits of the address as a word index: pc 0x80012344 gives 0x8D1.
uint32_t mipsrec_get_lut_entry(const mipsrec_block* block) { return (block->pc & 0xFFFF) >> 2; }

// Pushes onto the front of both lists, and longest_block only ever grows. A block already compiled
// has its LUT range cleared, so the next dispatch revalidates it.
void mipsrec_register_block(mipsrec_block_cache* cache, mipsrec_block* block) {
    mipsrec_block** bucket = &cache->buckets[bucket_of(block->pc)];
    block->next = *bucket;
    *bucket = block;
    const uint32_t first = lut_offset(block->pc);
    mipsrec_block** page = &cache->pages[first >> 10];
    block->page_next = *page;
    *page = block;
    if (block->opcode_count > cache->longest_block) {
        cache->longest_block = block->opcode_count;
    }
    set_bits(cache, first, block->opcode_count, true);
    remove_from_code_lut(cache, block);
}

void mipsrec_unregister_block(mipsrec_block_cache* cache, mipsrec_block* block) {
    // A block missing from its bucket is logged and left alone, with pages and bitmap untouched.
    if (!unlink(&cache->buckets[bucket_of(block->pc)], block, &mipsrec_block::next)) {
        mipsrec_error("Block at PC 0x%08x is not in cache\n", block->pc);
        return;
    }
    const uint32_t first = lut_offset(block->pc);
    unlink(&cache->pages[first >> 10], block, &mipsrec_block::page_next);
    const uint32_t count = words_in_lut(first, block->opcode_count);
    // Bits are cleared and then set again wherever remaining blocks overlap the range, since
    // overlapping blocks share slots. The block has already left its page, so it adds nothing.
    set_bits(cache, first, count, false);
    if (count == 0) {
        return;
    }
    const uint32_t end = first + count;
    for (uint32_t page = first_page_before(first, cache->longest_block); page <= (end - 1) >> 10; ++page) {
        for (const mipsrec_block* other = cache->pages[page]; other; other = other->page_next) {
            const uint32_t other_first = lut_offset(other->pc);
            const uint32_t other_end = other_first + words_in_lut(other_first, other->opcode_count);
            const uint32_t lo = other_first > first ? other_first : first;
            const uint32_t hi = other_end < end ? other_end : end;
            if (lo < hi) {
                set_bits(cache, lo, hi - lo, true);
            }
        }
    }
}

// Only a compiled block has entries to clear; an uncompiled block keeps its lookup-stub entry.
void remove_from_code_lut(mipsrec_block_cache* cache, mipsrec_block* block) {
    if (block->function) {
        clear_lut_range(cache->state, block);
    }
}

// Mixes the current host words at block->code, so a rewrite of the guest code changes the result.
uint32_t mipsrec_calculate_block_hash(const mipsrec_block* block) {
    uint32_t hash = 0xFFFFFFFFu;
    for (uint32_t i = 0; i < block->opcode_count; ++i) {
        hash += block->code[i];
        hash += hash << 10;
        hash ^= hash >> 6;
    }
    hash += hash << 3;
    hash ^= hash >> 11;
    hash += hash << 15;
    return hash;
}

bool mipsrec_block_is_outdated(mipsrec_state* state, mipsrec_block* block) {
    // A non-null start entry means no invalidation has hit the block since it was last checked.
    if (lut_read(state, lut_offset(block->pc))) {
        return false;
    }
    if (mipsrec_calculate_block_hash(block) != block->hash) {
        return true;
    }
    // Unchanged words: the entry is restored and the block reused.
    restore_lut_entry(state, block);
    return false;
}

void mipsrec_invalidate_blocks(mipsrec_block_cache* cache, uint32_t address, uint32_t length) {
    mipsrec_state* state = cache->state;
    const uint32_t capped = length < kMaxInvalidation ? length : kMaxInvalidation;
    const uint32_t first = lut_offset(address);
    // The byte length rounds up to words: 6 bytes from a word boundary covers 2 slots.
    const uint32_t words = words_in_lut(first, (capped + 3) / 4);
    state->stats.invalidation_calls++;
    state->stats.invalidation_words += words;
    // Nothing to scan when the range is empty, lies past the LUT, or covers no block's code.
    if (capped == 0 || words == 0 || !any_bit(cache, first, words)) {
        state->stats.guarded_invalidations++;
        return;
    }
    uint64_t scans = 0, revoked = 0;
    const uint64_t end = uint64_t(address) + capped;
    for (uint32_t page = first_page_before(first, cache->longest_block); page <= (first + words - 1) >> 10; ++page) {
        for (mipsrec_block* block = cache->pages[page]; block; block = block->page_next) {
            ++scans;
            const uint32_t start = kunseg(block->pc);
            // 64-bit ends keep a start plus length from wrapping near the top of the address
            // space.
            const uint64_t block_end = uint64_t(start) + 4u * block->opcode_count;
            // A block without code is revoked too: its LUT mark is what keeps
            // it from being rehashed, and it would run its stale words.
            if (start < end && address < block_end && lut_read(state, lut_offset(block->pc))) {
                clear_lut_range(state, block);
                ++revoked;
            }
        }
    }
    state->stats.invalidation_block_scans += scans;
    state->stats.revoked_blocks += revoked;
}

void mipsrec_invalidate(mipsrec_state* state, uint32_t address, uint32_t length) {
    uint32_t physical = kunseg(address) & ~3u;
    const uint32_t index = mipsrec_get_map(state, physical, nullptr);
    // RAM mirrors fold to the low 21 bits so their writes hit the blocks of main RAM; writes to
    // any other map entry are ignored.
    if (index >= MAP_RAM_MIRROR_1 && index <= MAP_RAM_MIRROR_3) {
        physical &= 0x1FFFFF;
    } else if (index != MAP_RAM) {
        return;
    }
    mipsrec_invalidate_blocks(state->block_cache, physical, length);
}

// Clearing the LUT revokes every block at once; each is rehashed on its next lookup.
void mipsrec_invalidate_all(mipsrec_state* state) { mipsrec_clear_lut(state); }

void mipsrec_free_blocks(mipsrec_block_cache* cache, const mipsrec_block* except, bool all) {
    mipsrec_state* state = cache->state;
    for (mipsrec_block*& head : cache->buckets) {
        mipsrec_block* block = head;
        while (block) {
            // next is read first because drop_block frees the block.
            mipsrec_block* next = block->next;
            // Unless all are dropped, except is kept, and so is a young block that is still
            // current or whose words hash the same; the latter gets its entry restored.
            if (!all) {
                if (block == except) {
                    block = next;
                    continue;
                }
                if (state->current_cycle - block->precompile_date < kYoungBlockCycles) {
                    if (lut_read(state, lut_offset(block->pc))) {
                        block = next;
                        continue;
                    }
                    if (mipsrec_calculate_block_hash(block) == block->hash) {
                        restore_lut_entry(state, block);
                        block = next;
                        continue;
                    }
                }
            }
            drop_block(cache, block);
            block = next;
        }
    }
}

void mipsrec_remove_outdated_blocks(mipsrec_block_cache* cache, const mipsrec_block* except) {
    keplin::info(kMipsrecChannel, "Running out of code space. Cleaning block cache...");
    mipsrec_free_blocks(cache, except, false);
}

void mipsrec_free_all_blocks(mipsrec_block_cache* cache) { mipsrec_free_blocks(cache, nullptr, true); }
