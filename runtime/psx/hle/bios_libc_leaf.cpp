/*
 * Serves A0 libc routines 0x10 to 0x30 natively as leaf functions: each takes a0..a2, reads and
 * writes guest memory byte by byte through the Core, and leaves its result in v0. libcLeaf maps a
 * function number to its table entry, or null for numbers outside the range or with no entry.
 * guestCopy, shared by memcpy and memmove, is also exported. The random state lives in guest
 * memory at Hle::kRandomState, so srand and rand share it with the guest.
 */
#include "psx/hle/bios_libc_leaf.h"

#include <array>

#include "psx/core/Core.h"
#include "psx/hle/Hle.h"
#include "psx/hle/gpr.h"

namespace psx::hle {
namespace {

constexpr auto kMappedStore = psx::cpu::ExecutableWriteSource::mapped_store;

unsigned byteAt(Core& core, unsigned address) { return core.mem_r8(address); }
void putByte(Core& core, unsigned address, unsigned value) {
    core.mem_w8(address, static_cast<unsigned char>(value), kMappedStore);
}
void result(Core& core, unsigned value) { core.gpr(gpr::kV0) = value; }

// Blanks are space and the codes 9 to 13, tab through carriage return.
bool isBlank(unsigned c) { return c == ' ' || (c >= 9 && c <= 13); }

// Used for both 0x10 and 0x11, and the unused parameters match LibcLeaf. Values wrap modulo 2^32,
// and a minus sign negates in unsigned arithmetic: "  -42x" gives 0xFFFFFFD6.
void parseDecimal(Core& core, unsigned text, unsigned, unsigned) {
    while (isBlank(byteAt(core, text))) {
        ++text;
    }
    const unsigned sign = byteAt(core, text);
    if (sign == '+' || sign == '-') {
        ++text;
    }
    unsigned value = 0;
    // Stops at the first non-digit; text with no digits gives 0.
    for (unsigned digit = byteAt(core, text); digit >= '0' && digit <= '9'; digit = byteAt(core, ++text)) {
        value = value * 10 + (digit - '0');
    }
    result(core, sign == '-' ? 0u - value : value);
}

// Unbounded: counts until a NUL byte.
unsigned stringLength(Core& core, unsigned text) {
    unsigned length = 0;
    while (byteAt(core, text + length) != 0) {
        ++length;
    }
    return length;
}

// The NUL is copied too, and then the copy stops.
void copyString(Core& core, unsigned destination, unsigned source) {
    for (;;) {
        const unsigned c = byteAt(core, source++);
        putByte(core, destination++, c);
        if (c == 0) {
            return;
        }
    }
}

void strcatLeaf(Core& core, unsigned a0, unsigned a1, unsigned) {
    copyString(core, a0 + stringLength(core, a0), a1);
    result(core, a0);
}

// Pairwise unsigned byte comparison of at most `limit` pairs (none for an
// unbounded one), stopping after a NUL of the first string when asked to.
unsigned compareBytes(Core& core, unsigned a, unsigned b, const unsigned* limit, bool stopAtNul) {
    for (unsigned i = 0; limit == nullptr || i < *limit; ++i) {
        const unsigned x = byteAt(core, a + i);
        const unsigned y = byteAt(core, b + i);
        // The difference is returned as unsigned: 'a' against 'b' gives 0xFFFFFFFF, which a signed
        // reader sees as -1. With stopAtNul, matching NULs end the comparison at 0.
        if (x != y || (stopAtNul && x == 0)) {
            return x - y;
        }
    }
    return 0;
}

void strcmpLeaf(Core& core, unsigned a0, unsigned a1, unsigned) {
    result(core, compareBytes(core, a0, a1, nullptr, true));
}
void strncmpLeaf(Core& core, unsigned a0, unsigned a1, unsigned a2) {
    // With a2 = 0 no pair is compared, so the result is 0.
    result(core, compareBytes(core, a0, a1, &a2, true));
}
void strcpyLeaf(Core& core, unsigned a0, unsigned a1, unsigned) {
    copyString(core, a0, a1);
    result(core, a0);
}
void memcmpLeaf(Core& core, unsigned a0, unsigned a1, unsigned a2) {
    result(core, compareBytes(core, a0, a1, &a2, false));
}
void strlenLeaf(Core& core, unsigned a0, unsigned, unsigned) { result(core, stringLength(core, a0)); }
// Only a..z change; any other value, even above 255, comes back as given.
void toupperLeaf(Core& core, unsigned a0, unsigned, unsigned) { result(core, a0 >= 'a' && a0 <= 'z' ? a0 - 0x20 : a0); }
void fill(Core& core, unsigned destination, unsigned value, unsigned count) {
    for (unsigned i = 0; i < count; ++i) {
        putByte(core, destination + i, value);
    }
}
void bzeroLeaf(Core& core, unsigned a0, unsigned a1, unsigned) {
    fill(core, a0, 0, a1);
    result(core, a0);
}
void memsetLeaf(Core& core, unsigned a0, unsigned a1, unsigned a2) {
    // Only the low byte of a1 is stored.
    fill(core, a0, a1 & 0xFF, a2);
    result(core, a0);
}
void memcpyLeaf(Core& core, unsigned a0, unsigned a1, unsigned a2) {
    guestCopy(core, a0, a1, a2, CopyOrder::firstByteFirst);
    result(core, a0);
}
void memmoveLeaf(Core& core, unsigned a0, unsigned a1, unsigned a2) {
    guestCopy(core, a0, a1, a2, CopyOrder::overlapSafe);
    result(core, a0);
}
void randLeaf(Core& core, unsigned, unsigned, unsigned) {
    // Linear congruential step modulo 2^32; the result is bits 16..30. From state 0 the new state
    // is 12345, giving (12345 >> 16) & 0x7FFF = 0.
    const unsigned state = core.mem_r32(Hle::kRandomState) * 1103515245u + 12345u;
    core.mem_w32(Hle::kRandomState, state, kMappedStore);
    result(core, (state >> 16) & 0x7FFF);
}
void srandLeaf(Core& core, unsigned a0, unsigned, unsigned) {
    core.mem_w32(Hle::kRandomState, a0, kMappedStore);
    result(core, 0);
}

constexpr unsigned kFirst = 0x10;

// 33 slots cover 0x10 to 0x30, and unlisted slots stay null. Both 0x27 and 0x2C map to memmove.
constexpr std::array<LibcLeaf, 33> kLeaves = [] {
    std::array<LibcLeaf, 33> table{};
    table[0x10 - kFirst] = parseDecimal;
    table[0x11 - kFirst] = parseDecimal;
    table[0x15 - kFirst] = strcatLeaf;
    table[0x17 - kFirst] = strcmpLeaf;
    table[0x18 - kFirst] = strncmpLeaf;
    table[0x19 - kFirst] = strcpyLeaf;
    table[0x1A - kFirst] = memcmpLeaf;
    table[0x1B - kFirst] = strlenLeaf;
    table[0x25 - kFirst] = toupperLeaf;
    table[0x27 - kFirst] = memmoveLeaf;
    table[0x28 - kFirst] = bzeroLeaf;
    table[0x2A - kFirst] = memcpyLeaf;
    table[0x2B - kFirst] = memsetLeaf;
    table[0x2C - kFirst] = memmoveLeaf;
    table[0x2F - kFirst] = randLeaf;
    table[0x30 - kFirst] = srandLeaf;
    return table;
}();

}  // namespace

LibcLeaf libcLeaf(unsigned fn) {
    // fn < kFirst is tested first so that the subtraction cannot wrap. fn - kFirst >= 33 rejects
    // numbers above 0x30.
    if (fn < kFirst || fn - kFirst >= kLeaves.size()) {
        return nullptr;
    }
    return kLeaves[fn - kFirst];
}

void guestCopy(Core& core, unsigned destination, unsigned source, unsigned count, CopyOrder order) {
    // When the destination lies above the source, copying from the last byte down reads each
    // overlapping source byte before it is overwritten: with destination = source + 1 and count 3,
    // byte 2 is copied first. firstByteFirst always copies forward.
    if (order == CopyOrder::overlapSafe && destination > source) {
        for (unsigned i = count; i-- > 0;) {
            putByte(core, destination + i, byteAt(core, source + i));
        }
        return;
    }
    for (unsigned i = 0; i < count; ++i) {
        putByte(core, destination + i, byteAt(core, source + i));
    }
}

}  // namespace psx::hle
