/*
 * Keeps one owner word per 4-byte word of 2 MiB main RAM, filled on each guest store with the
 * guest writer's port and read back by address.
 */
#include "psx/present/OwnerLedger.h"

#include <algorithm>

namespace psx::present {
namespace {

// Addresses that set none of bits 23 to 28 count as main RAM; wordOf then folds every mirror onto
// one 2 MiB copy.
bool inMainRam(std::uint32_t address) { return (address & 0x1F800000) == 0; }
std::uint32_t wordOf(std::uint32_t address) { return (address >> 2) & 0x7FFFF; }

}  // namespace

OwnerLedger::OwnerLedger(Core& core) : core_(core), owners_(new std::uint32_t[kWords]()) {}

void OwnerLedger::noteStore(GuestSpan span) {
    const std::uint32_t lastAddress = span.address + span.length - 1;
    if (span.length == 0 || !inMainRam(span.address) || !inMainRam(lastAddress))
        return;
    const std::uint32_t first = wordOf(span.address);
    const std::uint32_t last = wordOf(lastAddress);
    // A span that wraps past the top of the 2 MiB copy, such as 4 bytes at 0x801FFFFE, is skipped.
    if (last < first)
        return;
    const std::uint32_t writer = port(WriterKind::guest);
    if (first == last)
        owners_[first] = writer;  // the common case: a store inside one word
    else
        std::fill(owners_.get() + first, owners_.get() + last + 1, writer);
}

std::uint32_t OwnerLedger::port(WriterKind) { return 0; }

std::uint32_t OwnerLedger::ownerOf(std::uint32_t address) const {
    return inMainRam(address) ? owners_[wordOf(address)] : 0;
}

}  // namespace psx::present
