/*
 * Records which named code images occupy which physical ranges. Entries are kept in activation
 * order, newest last, and both resolve methods walk backwards so that a newer image wins.
 * Deactivated entries stay in the list, so describe can still name them; activateOver is the one
 * path that erases entries, namely those left with no range. Each mutator calls changed(), which
 * bumps the revision and advances the dispatch epoch. notifyExecutableWrite maps a written range
 * into the physical window and forwards it to the recompiler as one or two invalidations.
 */
#include "cpu/ImageCatalog.h"

#include <algorithm>
#include <stdexcept>

#include "cpu/DispatchEpoch.h"
#include "cpu/MipsrecExecutor.h"
#include "psx/core/Core.h"

namespace psx::cpu {
namespace {

// The 512 MiB physical window; guest addresses are folded into it by masking with 0x1FFFFFFF.
constexpr std::uint64_t kPhysicalWindow = 0x20000000;

// Accepts a range only if it is non-empty and ends at or below the top of the window.
bool validPhysical(psx::core::GuestAddressRange range) {
    return range.end <= kPhysicalWindow && range.begin < range.end;
}

// Ranges are half-open, so [0x100,0x200) and [0x200,0x300) do not overlap.
bool overlaps(psx::core::GuestAddressRange a, psx::core::GuestAddressRange b) {
    return a.begin < b.end && b.begin < a.end;
}

// What is left of `ranges` once `removed` is cut out of them, in order.
std::vector<psx::core::GuestAddressRange> withoutRange(const std::vector<psx::core::GuestAddressRange>& ranges,
                                                       psx::core::GuestAddressRange removed) {
    std::vector<psx::core::GuestAddressRange> left;
    for (const psx::core::GuestAddressRange& kept : ranges) {
        if (!overlaps(kept, removed)) {
            left.push_back(kept);
            continue;
        }
        // Cutting [0x200,0x300) out of [0x100,0x400) leaves [0x100,0x200) and [0x300,0x400). A cut
        // that covers the whole range leaves nothing of it.
        if (kept.begin < removed.begin) {
            left.push_back({kept.begin, removed.begin});
        }
        if (removed.end < kept.end) {
            left.push_back({removed.end, kept.end});
        }
    }
    return left;
}

// Rounds up to a multiple of 4, so 0x1001 becomes 0x1004. The window top 0x20000000 still fits in
// 32 bits.
std::uint32_t roundUpToWord(std::uint64_t value) { return static_cast<std::uint32_t>((value + 3) & ~std::uint64_t{3}); }

}  // namespace

// Both counters start at 1 and only ever increase, so {0, 0} is never handed out and no identity
// is issued twice.
ImageIdentity ImageCatalog::nextIdentity() { return {nextId_++, nextGeneration_++}; }

void ImageCatalog::changed() {
    ++revision_;
    epoch_.advance();
}

ImageIdentity ImageCatalog::activate(std::string_view name, psx::core::GuestAddressRange range, unsigned long content) {
    const ImageIdentity identity = nextIdentity();
    // The new entry starts active with the single given range. It goes to the back of the list, so
    // it takes priority in resolve.
    entries_.push_back({std::string(name), {range}, content, identity, true});
    changed();
    return identity;
}

ImageIdentity ImageCatalog::activateOver(std::string_view name, psx::core::GuestAddressRange range,
                                         unsigned long content) {
    // Strips the range from every entry, active or not. Entries left empty are erased outright, so
    // describe no longer finds them.
    for (Entry& entry : entries_) {
        entry.ranges = withoutRange(entry.ranges, range);
    }
    std::erase_if(entries_, [](const Entry& entry) { return entry.ranges.empty(); });
    return activate(name, range, content);
}

bool ImageCatalog::deactivate(ImageIdentity identity) {
    for (Entry& entry : entries_) {
        // Only an active entry matches. Deactivating an entry that is already inactive returns
        // false and does not advance the epoch.
        if (entry.active && entry.identity == identity) {
            entry.active = false;
            changed();
            return true;
        }
    }
    return false;
}

// Returns how many ranges the image keeps. It also returns 0 when no active entry has the
// identity, and in that case nothing is changed.
std::size_t ImageCatalog::subtractRange(ImageIdentity identity, psx::core::GuestAddressRange range) {
    if (!validPhysical(range)) {
        throw std::invalid_argument("image range subtraction requires a valid physical range");
    }
    const auto entry = std::find_if(entries_.begin(), entries_.end(),
                                    [&](const Entry& e) { return e.active && e.identity == identity; });
    if (entry == entries_.end()) {
        return 0;
    }
    entry->ranges = withoutRange(entry->ranges, range);
    // An image whose last range is removed becomes inactive but stays listed. changed() runs even
    // when the cut overlapped none of its ranges.
    entry->active = !entry->ranges.empty();
    changed();
    return entry->ranges.size();
}

std::optional<ImageIdentity> ImageCatalog::resolve(unsigned pc) const {
    // Folds the segment mirrors together: 0x80010000 and 0xA0010000 both become 0x00010000.
    const std::uint32_t p = pc & 0x1FFFFFFF;
    for (auto entry = entries_.rbegin(); entry != entries_.rend(); ++entry) {
        if (!entry->active) {
            continue;
        }
        for (const psx::core::GuestAddressRange& range : entry->ranges) {
            if (range.begin <= p && p < range.end) {
                return entry->identity;
            }
        }
    }
    return std::nullopt;
}

// The query is not masked, so it must already be physical.
std::optional<ImageIdentity> ImageCatalog::resolve(psx::core::GuestAddressRange query) const {
    if (!validPhysical(query)) {
        return std::nullopt;
    }
    for (auto entry = entries_.rbegin(); entry != entries_.rend(); ++entry) {
        if (!entry->active) {
            continue;
        }
        for (const psx::core::GuestAddressRange& range : entry->ranges) {
            if (!overlaps(range, query)) {
                continue;
            }
            if (range.begin <= query.begin && query.end <= range.end) {
                return entry->identity;
            }
            // The newest image whose range overlaps the query decides the answer. If that range
            // does not hold the whole query, older images are not tried. A query that spans two
            // segments, or runs partly under a newer image, therefore resolves to nothing.
            return std::nullopt;
        }
    }
    return std::nullopt;
}

std::size_t ImageCatalog::activeCount() const {
    return static_cast<std::size_t>(
        std::count_if(entries_.begin(), entries_.end(), [](const Entry& e) { return e.active; }));
}

// Only active entries are returned, in activation order, which is the order adopt expects.
std::vector<ImageDescription> ImageCatalog::activeResidencies() const {
    std::vector<ImageDescription> residencies;
    for (const Entry& entry : entries_) {
        if (entry.active) {
            residencies.push_back({entry.name, entry.content, entry.ranges});
        }
    }
    return residencies;
}

// Walks the active entries against the list in order. The first mismatch turns on retiring, which
// stays on and retires every later active entry. With A, B, C active and the list A, X: A keeps
// its identity, B and C are retired, and X is appended with a fresh identity.
void ImageCatalog::adopt(std::span<const ImageDescription> descriptions) {
    std::size_t matched = 0;
    bool retiring = false;
    for (Entry& entry : entries_) {
        if (!entry.active) {
            continue;
        }
        if (!retiring && matched < descriptions.size()) {
            const ImageDescription& wanted = descriptions[matched];
            if (entry.name == wanted.name && entry.content == wanted.content && entry.ranges == wanted.ranges) {
                ++matched;
                continue;
            }
        }
        retiring = true;
        entry.active = false;
    }
    for (std::size_t i = matched; i < descriptions.size(); ++i) {
        const ImageDescription& description = descriptions[i];
        entries_.push_back({description.name, description.ranges, description.content, nextIdentity(), true});
    }
    // changed() runs even when every entry matched and nothing was added.
    changed();
}

// Also finds inactive entries, so a retired identity can still be described.
std::optional<ImageDescription> ImageCatalog::describe(ImageIdentity identity) const {
    for (const Entry& entry : entries_) {
        if (entry.identity == identity) {
            return ImageDescription{entry.name, entry.content, entry.ranges};
        }
    }
    return std::nullopt;
}

void notifyExecutableWrite(Core& core, psx::core::GuestAddressRange range, ExecutableWriteSource source) {
    // An empty or reversed range is ignored.
    if (range.begin >= range.end) {
        return;
    }
    const std::uint64_t length = range.end - range.begin;
    // A write longer than the whole window drops all translated code.
    if (length > 0x1FFFFFFF) {
        core.mipsrecExecutor().invalidateAll(source);
        return;
    }
    const std::uint32_t physical = range.begin & 0x1FFFFFFF;
    const std::uint64_t room = kPhysicalWindow - physical;
    // The first piece runs from the word at or below the start up to the window top at most.
    // Example: a start of 0x1FFFFFFE and a length of 6 give room 2, so [0x1FFFFFFC, 0x20000000) is
    // invalidated first, then the wrapped rest [0, 4).
    core.mipsrecExecutor().invalidate({physical & ~3u, roundUpToWord(physical + std::min(length, room))}, source);
    if (length > room) {
        core.mipsrecExecutor().invalidate({0, roundUpToWord(length - room)}, source);
    }
}

}  // namespace psx::cpu
