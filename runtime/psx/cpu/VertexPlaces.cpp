/*
 * Keeps places for stored words in lazily allocated tables: a bitmap of which indexed words hold a
 * place, a record of each place with the value it was stored with, and a run id per bitmap word
 * and record. A unit is journalled into the write rollback just before its first change in a run,
 * so a rollback restores it. Register places live in one Registers block journalled whole. Face
 * rules open a face on a matching load, and inFace then lowers depth by the face's sort key.
 */
#include "psx/cpu/VertexPlaces.h"

#include <algorithm>
#include <type_traits>

namespace psx::cpu {

namespace {

template <typename T>
const unsigned char* bytes(const T* p) {
    return reinterpret_cast<const unsigned char*>(p);
}

}  // namespace

// A unit is journalled once per rollback run: the run then holds its oldest
// bytes, which is all a roll-back needs.
template <typename Unit>
void VertexPlaces::journal(Unit& unit, std::uint32_t& run) {
    // The rollback saves and restores the unit as raw bytes.
    static_assert(std::is_trivially_copyable_v<Unit>);
    // A run id equal to the current run means the unit's oldest bytes are already in the journal.
    if (!rollback_.active() || run == rollback_.currentRun()) {
        return;
    }
    rollback_.note(reinterpret_cast<unsigned char*>(&unit), sizeof unit);
    run = rollback_.currentRun();
}

void VertexPlaces::track(bool on) {
    if (on == tracking_) {
        return;
    }
    tracking_ = on;
    // Register places go at once; table places go with the bitmap below.
    registers_.carried = 0;
    if (tablesExist()) {
        freeTables();
    }
}

// While a rollback run is armed its journal points into the tables, so they
// are only emptied then; a later switch with no run armed frees them.
void VertexPlaces::freeTables() {
    if (rollback_.active()) {
        // The arrays stay allocated, but with every bit cleared no word reads as placed.
        std::fill_n(bits_.get(), kBitmapWords, 0);
        return;
    }
    bits_.reset();
    records_.reset();
    bitRuns_.reset();
    recordRuns_.reset();
}

// make_unique of an array value-initialises, so a new bitmap and new run ids all start at zero.
// That is 0x80100 records and 0x2004 bitmap words.
void VertexPlaces::allocate() {
    if (tablesExist()) {
        return;
    }
    bits_ = std::make_unique<std::uint64_t[]>(kBitmapWords);
    records_ = std::make_unique<HeldPlace[]>(kIndexedWords);
    bitRuns_ = std::make_unique<std::uint32_t[]>(kBitmapWords);
    recordRuns_ = std::make_unique<std::uint32_t[]>(kIndexedWords);
}

void VertexPlaces::note(unsigned address, unsigned value, const NotedPlace& place) {
    const std::optional<unsigned> word = index(address);
    if (!tracking_ || !word) {
        return;
    }
    allocate();
    // Each unit is journalled before it changes. Word 130, for example, sets bit 2 of bitmap word
    // 2.
    journal(records_[*word], recordRuns_[*word]);
    records_[*word] = {value, place};
    const unsigned group = *word / 64;
    journal(bits_[group], bitRuns_[group]);
    bits_[group] |= std::uint64_t{1} << (*word % 64);
}

std::optional<NotedPlace> VertexPlaces::at(unsigned address, unsigned value) const {
    if (!tracking_ || !tablesExist()) {
        return std::nullopt;
    }
    const std::optional<unsigned> word = index(address);
    // A word overwritten with another value no longer matches its record, even if no store forgot
    // it.
    if (!word || !placed(*word) || records_[*word].value != value) {
        return std::nullopt;
    }
    return records_[*word].place;
}

void VertexPlaces::unplace(unsigned index) {
    if (!tablesExist() || !placed(index)) {
        return;
    }
    const unsigned group = index / 64;
    journal(bits_[group], bitRuns_[group]);
    // Only the bit is cleared; the record stays but is unreachable until noted again.
    bits_[group] &= ~(std::uint64_t{1} << (index % 64));
}

void VertexPlaces::forgetSpan(unsigned address, unsigned length) {
    if (!tablesExist()) {
        return;
    }
    // The end is computed in 64 bits and clamped, so a span near the top of the address space does
    // not wrap. Address 0x80001002 with length 4 visits words 0x80001000 and 0x80001004, both
    // touched.
    const std::uint64_t end = std::min<std::uint64_t>(std::uint64_t{address} + length, std::uint64_t{1} << 32);
    for (std::uint64_t word = address & ~3u; word < end; word += 4) {
        if (const std::optional<unsigned> i = index(static_cast<std::uint32_t>(word))) {
            unplace(*i);
        }
    }
}

void VertexPlaces::keepPlaces(unsigned address, unsigned length) {
    if (!tracking_ || length == 0) {
        return;
    }
    const std::optional<unsigned> first = index(address);
    const std::optional<unsigned> last = index(address + length - 1);
    // A span whose last index lies below its first is not kept.
    if (!first || !last || *last < *first) {
        return;
    }
    allocate();
    // The end pointers lie one past the last record and the last bitmap word the span covers.
    rollback_.keep(bytes(&records_[*first]), bytes(&records_[*last + 1]));
    rollback_.keep(bytes(&bits_[*first / 64]), bytes(&bits_[*last / 64 + 1]));
}

void VertexPlaces::carry(unsigned r, unsigned value, const NotedPlace& place) {
    // Register 0 never carries a place.
    if (r == 0 || !tracking_) {
        return;
    }
    journal(registers_, registersRun_);
    registers_.places[r] = {value, place};
    registers_.carried |= 1u << r;
    // Cleared here; loadedPlaced sets it again for a load.
    registers_.loaded &= ~(1u << r);
}

void VertexPlaces::drop(unsigned r) {
    if (!carries(r)) {
        return;
    }
    journal(registers_, registersRun_);
    registers_.carried &= ~(1u << r);
}

void VertexPlaces::loadedPlaced(unsigned r, const std::optional<NotedPlace>& place, unsigned value) {
    if (!place) {
        drop(r);
        return;
    }
    carry(r, value, *place);
    // carry refuses register 0 and untracked machines, so the loaded bit is set only if the place
    // was taken.
    if (carries(r)) {
        registers_.loaded |= 1u << r;
    }
}

// A rule without a key function could never open a face; it is not taken.
void VertexPlaces::sortFaces(const FaceSort& rule) {
    const bool known = std::any_of(rules_.begin(), rules_.end(),
                                   [&](const FaceSort& existing) { return existing.function == rule.function; });
    if (known || rule.key == nullptr) {
        return;
    }
    rules_.push_back(rule);
    // Example: instruction 0x00120034 gives (0x00120034 ^ 0x0012) & 31 = 6. A clear bit means no
    // rule has that load; a set bit can be shared by several instructions.
    loadFilter_ |= 1u << ((rule.instruction ^ (rule.instruction >> 16)) & 31);
}

void VertexPlaces::faceLoaded(const LoadedWord& word) {
    const auto rule = std::find_if(rules_.begin(), rules_.end(), [&](const FaceSort& candidate) {
        return candidate.function == word.function && candidate.instruction == word.instruction;
    });
    if (rule == rules_.end()) {
        return;
    }
    journal(face_, faceRun_);
    // A matching load opens a face, or replaces the open one.
    face_ = {word.function, static_cast<float>(rule->key(word.value)), rule->bias};
}

void VertexPlaces::endFace() {
    // Function 0 marks no open face, so nothing is journalled.
    if (face_.function == 0) {
        return;
    }
    journal(face_, faceRun_);
    face_ = {};
}

NotedPlace VertexPlaces::inFace(const NotedPlace& place) const {
    NotedPlace adjusted = place;
    if (adjusted.depth > 0) {
        // With bias 0.5, f 1.5 and key 4, e is 8: depth 20 becomes 12 and f becomes 9.5. With no
        // face open the key is 0, so nothing changes.
        const float e = (face_.bias + adjusted.f) * face_.sortKey;
        adjusted.depth = std::max(0.0f, adjusted.depth - e);
        adjusted.f += e;
    }
    return adjusted;
}

void VertexPlaces::keepBits(unsigned bitmapWord) {
    // Indices past the bitmap are ignored.
    if (tablesExist() && bitmapWord < kBitmapWords) {
        journal(bits_[bitmapWord], bitRuns_[bitmapWord]);
    }
}

void VertexPlaces::keepCarried() { journal(registers_, registersRun_); }

void VertexPlaces::keepFace() { journal(face_, faceRun_); }

}  // namespace psx::cpu
