/*
 * Keeps native-side changes to a guest display list and feeds them to the GPU while that list is
 * walked. insert, replace and moveX append records: inserted and replacement packets keep their
 * words in one shared pool (words_, with places_ alongside), and moves keep only a dx. select
 * builds sorted index views of one head's changes at or above the current scope bases. The calls
 * must come in order: beginWalk, then draw at each node reached, then endWalk. New changes are
 * refused during a walk. save and load write and read every record, and compactPool keeps the pool
 * gapless once records are removed.
 */
#include "psx/gpu/ordering/HostPackets.h"

#include <algorithm>
#include <bit>
#include <tuple>

#include "keplin/fatal.h"
#include "keplin/log.h"
#include "psx/core/Core.h"
#include "psx/frame/Timing.h"
#include "psx/gpu/device/GpuDevice.h"
#include "psx/gpu/log_channels.h"
#include "psx/gpu/ordering/ordering_table.h"

namespace psx::gpu {

namespace {

using psx::platform::BlobReader;
using psx::platform::BlobWriter;

// This is OR'd onto RAM offsets wherever a node or head is reported, in messages and in the origin
// of each GP0 word.
constexpr std::uint32_t kCachedSegment = 0x80000000;

// Gives 0 when no devices are attached, so an error message can still be built without timing.
std::uint32_t fieldOf(const Core& core) {
    return core.devices.attached() ? static_cast<std::uint32_t>(core.devices.timing->displayField().field) : 0;
}

// Removes the changes from `base` on that match; a base past the end (after
// a load into a scope) leaves nothing to remove.
template <class T, class Predicate>
void eraseAbove(std::vector<T>& items, std::uint64_t base, Predicate matches) {
    // remove_if keeps the order of the survivors. select's stable sort relies on this to keep
    // packets of one node in insertion order. Entries below base belong to outer scopes and are
    // never touched.
    const auto from = items.begin() + static_cast<std::ptrdiff_t>(std::min<std::uint64_t>(base, items.size()));
    items.erase(std::remove_if(from, items.end(), matches), items.end());
}

// Only ever shrinks. A scope count above the current size, as after a load, leaves the vector as
// it is.
template <class T>
void truncate(std::vector<T>& items, std::uint64_t count) {
    if (count < items.size()) {
        items.resize(count);
    }
}

// The layout is a count, then for each packet head, node, first, count and site as u32, then after
// and done. readPackets must read the fields in this same order.
void writePackets(BlobWriter& writer, const std::vector<HostPackets::Packet>& packets) {
    writer.u32(static_cast<std::uint32_t>(packets.size()));
    for (const HostPackets::Packet& packet : packets) {
        for (std::uint32_t value : {packet.head, packet.node, packet.first, packet.count, packet.site}) {
            writer.u32(value);
        }
        writer.boolean(packet.after);
        writer.boolean(packet.done);
    }
}

// Stops as soon as the reader fails, so a short stream gives a partial list. load checks
// reader.ok() before using anything it read.
void readPackets(BlobReader& reader, std::uint32_t count, std::vector<HostPackets::Packet>& packets) {
    for (std::uint32_t i = 0; i < count && reader.ok(); ++i) {
        HostPackets::Packet packet;
        for (std::uint32_t* value : {&packet.head, &packet.node, &packet.first, &packet.count, &packet.site}) {
            *value = reader.u32();
        }
        packet.after = reader.boolean();
        packet.done = reader.boolean();
        packets.push_back(packet);
    }
}

}  // namespace

// The capacity checks in insert, replace and moveX keep each vector within these reserves, because
// refuse never returns.
HostPackets::HostPackets() {
    packets_.reserve(kPacketCapacity);
    replacements_.reserve(kPacketCapacity);
    words_.reserve(kWordCapacity);
    places_.reserve(kWordCapacity);
    moves_.reserve(kMoveCapacity);
    selectedPackets_.reserve(kPacketCapacity);
    selectedMoves_.reserve(kMoveCapacity);
    selectedReplacements_.reserve(kPacketCapacity);
}

// Head and node are normalised through ramOffset, as every lookup is, so different aliases of one
// node still match. The new packet's words go at the pool's end. With 10 words held, inserting 3
// gives first 10, count 3, and a pool of 13.
void HostPackets::insert(Core& core, std::uint32_t head, std::uint32_t node, PacketView words, std::uint32_t site,
                         bool after) {
    head = ramOffset(head);
    node = ramOffset(node);
    if (walking_ || packets_.size() >= kPacketCapacity || words_.size() + words.words.size() > kWordCapacity) {
        refuse(core, after ? Change::insertAfter : Change::insertBefore, head, node, words.words.size(), 0);
    }
    // Clearing selectionValid_ makes the next select rebuild even for the same head.
    packets_.push_back({head, node, static_cast<std::uint32_t>(words_.size()),
                        static_cast<std::uint32_t>(words.words.size()), site, after, false});
    appendWords(words);
    selectionValid_ = false;
}

void HostPackets::insertBefore(Core& core, std::uint32_t head, std::uint32_t node,
                               std::span<const std::uint32_t> words) {
    // A packet inserted before a node gets no GTE places and site 0.
    insert(core, head, node, {words, {}}, 0, false);
}

void HostPackets::insertAfter(Core& core, std::uint32_t head, std::uint32_t node, PacketView words,
                              std::uint32_t site) {
    insert(core, head, node, words, site, true);
}

void HostPackets::replace(Core& core, std::uint32_t head, std::uint32_t node, std::span<const std::uint32_t> words) {
    head = ramOffset(head);
    node = ramOffset(node);
    // Replacements draw on the same word pool and the same packet capacity as inserted packets.
    if (walking_ || replacements_.size() >= kPacketCapacity || words_.size() + words.size() > kWordCapacity) {
        refuse(core, Change::replacement, head, node, words.size(), 0);
    }
    replacements_.push_back({head, node, static_cast<std::uint32_t>(words_.size()),
                             static_cast<std::uint32_t>(words.size()), 0, false, false});
    appendWords({words, {}});
    selectionValid_ = false;
}

// Only the offset is stored. movedX adds up all the moves a node has.
void HostPackets::moveX(Core& core, std::uint32_t head, std::uint32_t node, std::int32_t dx) {
    head = ramOffset(head);
    node = ramOffset(node);
    if (walking_ || moves_.size() >= kMoveCapacity) {
        refuse(core, Change::move, head, node, 0, dx);
    }
    moves_.push_back({head, node, dx, false});
    selectionValid_ = false;
}

// Only changes at or above the scope bases are dropped. compactPool then reclaims the words of the
// removed packets.
void HostPackets::discard(std::uint32_t head) {
    head = ramOffset(head);
    const auto ofHead = [head](const auto& change) { return change.head == head; };
    eraseAbove(packets_, packetBase_, ofHead);
    eraseAbove(replacements_, replacementBase_, ofHead);
    eraseAbove(moves_, moveBase_, ofHead);
    compactPool();
    selectionValid_ = false;
}

// Moving the bases up to the current sizes hides all earlier changes from select, discard and
// removeDone until close puts the old bases back.
HostPackets::Scope HostPackets::open() {
    const Scope scope{packets_.size(), replacements_.size(), moves_.size(), words_.size(),
                      packetBase_,     replacementBase_,     moveBase_};
    packetBase_ = packets_.size();
    replacementBase_ = replacements_.size();
    moveBase_ = moves_.size();
    selectionValid_ = false;
    return scope;
}

void HostPackets::close(const Scope& scope) {
    truncate(packets_, scope.packets);
    truncate(replacements_, scope.replacements);
    truncate(moves_, scope.moves);
    truncate(words_, scope.words);
    // places_ runs parallel to words_, so it is cut to the same count.
    truncate(places_, scope.words);
    packetBase_ = scope.packetBase;
    replacementBase_ = scope.replacementBase;
    moveBase_ = scope.moveBase;
    selectionValid_ = false;
}

// Returns early when the cached selection is for this head. Otherwise it collects indices at or
// above each base and stable-sorts them. Packets are sorted by (node, after) so each group stays
// in insertion order. Moves are copied by value and sorted by node for equal_range. Replacements
// are sorted by node for lower_bound.
void HostPackets::select(std::uint32_t head) {
    head = ramOffset(head);
    if (selectionValid_ && selectedHead_ == head) {
        return;
    }
    selectedPackets_.clear();
    for (std::size_t i = packetBase_; i < packets_.size(); ++i) {
        if (packets_[i].head == head) {
            selectedPackets_.push_back(static_cast<std::uint32_t>(i));
        }
    }
    std::ranges::stable_sort(selectedPackets_, {},
                             [this](std::uint32_t i) { return std::tuple(packets_[i].node, packets_[i].after); });

    selectedMoves_.clear();
    for (std::size_t i = moveBase_; i < moves_.size(); ++i) {
        if (moves_[i].head == head) {
            selectedMoves_.push_back(moves_[i]);
        }
    }
    std::ranges::stable_sort(selectedMoves_, {}, &Move::node);

    selectedReplacements_.clear();
    for (std::size_t i = replacementBase_; i < replacements_.size(); ++i) {
        if (replacements_[i].head == head) {
            selectedReplacements_.push_back(static_cast<std::uint32_t>(i));
        }
    }
    std::ranges::stable_sort(selectedReplacements_, {}, [this](std::uint32_t i) { return replacements_[i].node; });

    selectedHead_ = head;
    selectionValid_ = true;
}

// The binary search uses the same (node, after) key that select sorted by, so it lands on the
// start of that group.
std::size_t HostPackets::first(std::uint32_t node, bool after) const {
    const auto position =
        std::ranges::lower_bound(selectedPackets_, std::tuple(ramOffset(node), after), {},
                                 [this](std::uint32_t i) { return std::tuple(packets_[i].node, packets_[i].after); });
    return static_cast<std::size_t>(position - selectedPackets_.begin());
}

const HostPackets::Packet* HostPackets::selectedPacket(std::size_t position) const {
    return position < selectedPackets_.size() ? &packets_[selectedPackets_[position]] : nullptr;
}

std::span<const std::uint32_t> HostPackets::words(const Packet& packet) const {
    return std::span(words_).subspan(packet.first, packet.count);
}

std::span<const std::optional<GtePlace>> HostPackets::places(const Packet& packet) const {
    return std::span(places_).subspan(packet.first, packet.count);
}

// The dx values are summed in 64 bits, then narrowed. Moves of +5 and -2 on one node give 3.
std::int32_t HostPackets::movedX(std::uint32_t node) const {
    const auto [begin, end] = std::ranges::equal_range(selectedMoves_, ramOffset(node), {}, &Move::node);
    std::int64_t dx = 0;
    for (auto move = begin; move != end; ++move) {
        dx += move->dx;
    }
    return static_cast<std::int32_t>(dx);
}

// When a node has several replacements, lower_bound finds the earliest inserted one, because the
// sort was stable. Only that one's words are returned.
std::span<const std::uint32_t> HostPackets::replaced(std::uint32_t node) const {
    node = ramOffset(node);
    const auto found = std::ranges::lower_bound(selectedReplacements_, node, {},
                                                [this](std::uint32_t i) { return replacements_[i].node; });
    if (found == selectedReplacements_.end() || replacements_[*found].node != node) {
        return {};
    }
    return words(replacements_[*found]);
}

// removeDone first clears every head's changes that earlier walks marked done. select then picks
// this head's remaining changes. pending_ counts the selected packets, which endWalk checks to
// find any the walk never reached.
void HostPackets::beginWalk(std::uint32_t head) {
    removeDone();
    select(head);
    pending_ = static_cast<std::uint32_t>(selectedPackets_.size());
    walking_ = true;
}

// Starts at the first packet of (node, after) and stops at the first packet of another key.
// Packets already done are skipped, so a second visit to the same node in one walk sends nothing
// again. Each word goes to gp0 with an origin naming the node's cached-segment address, and with
// the word's GTE place and the packet's site when a place was given.
void HostPackets::drawPending(GpuDevice& device, std::uint32_t node, bool after) {
    node = ramOffset(node);
    for (std::size_t position = first(node, after); position < selectedPackets_.size(); ++position) {
        Packet& packet = packets_[selectedPackets_[position]];
        if (packet.node != node || packet.after != after) {
            break;
        }
        if (packet.done) {
            continue;
        }
        for (std::uint32_t i = packet.first; i < packet.first + packet.count; ++i) {
            Gp0Origin origin{0, node | kCachedSegment, 0, std::nullopt};
            if (const std::optional<GtePlace>& place = places_[i]) {
                origin.place =
                    psx::cpu::NotedPlace{place->x, place->y, place->depth, place->sort, place->tag, packet.site, {}};
            }
            device.gp0(words_[i], origin);
        }
        packet.done = true;
        --pending_;
    }
}

// Erasing the head from loadedHeads_ means only the first walk after a load gets the lenient path.
// Moves and replacements of this head are then marked done whether or not the walk looked them up,
// so the next beginWalk removes them.
void HostPackets::endWalk(Core& core) {
    walking_ = false;
    const bool afterLoad = loadedHeads_.erase(selectedHead_) != 0;
    if (pending_ != 0 && afterLoad) {
        dropUnreached(core);
    } else if (pending_ != 0) {
        // The message names the first packet left undone in sorted order, which is the lowest
        // unreached node.
        const auto unreached =
            std::ranges::find_if(selectedPackets_, [this](std::uint32_t i) { return !packets_[i].done; });
        keplin::fatal(channel::kHostPackets,
                      "the walk from 0x{:08X} at field {} never entered node 0x{:08X}: {} packet(s) inserted before "
                      "nodes off its chain",
                      selectedHead_ | kCachedSegment, fieldOf(core), packets_[*unreached].node | kCachedSegment,
                      pending_);
    }
    for (std::size_t i = moveBase_; i < moves_.size(); ++i) {
        if (moves_[i].head == selectedHead_) {
            moves_[i].done = true;
        }
    }
    for (std::size_t i = replacementBase_; i < replacements_.size(); ++i) {
        if (replacements_[i].head == selectedHead_) {
            replacements_[i].done = true;
        }
    }
}

// A loaded state may hold packets for nodes the guest's list no longer
// reaches (the state came from another build or was damaged): they are
// dropped, as nothing can draw them.
void HostPackets::dropUnreached(Core& core) {
    // Marks every undone packet of the selection done, so the next removeDone clears them.
    // firstNode keeps the first one met, in (node, after) order.
    std::size_t dropped = 0;
    std::uint32_t firstNode = 0;
    for (const std::uint32_t i : selectedPackets_) {
        Packet& packet = packets_[i];
        if (!packet.done) {
            firstNode = dropped == 0 ? packet.node : firstNode;
            packet.done = true;
            ++dropped;
        }
    }
    keplin::warn(channel::kHostPackets,
                 "the walk from 0x{:08X} at field {} never entered node 0x{:08X}: {} packet(s) of a loaded state "
                 "dropped",
                 selectedHead_ | kCachedSegment, fieldOf(core), firstNode | kCachedSegment, dropped);
    pending_ = 0;
}

// The layout is: packets, replacements, the word count, then each word with a presence flag, its
// place's four floats as bit patterns and its tag, then the moves. Bases, selection, walk state
// and loadedHeads_ are not written.
void HostPackets::save(BlobWriter& writer) const {
    writePackets(writer, packets_);
    writePackets(writer, replacements_);
    writer.u32(static_cast<std::uint32_t>(words_.size()));
    for (std::size_t i = 0; i < words_.size(); ++i) {
        writer.u32(words_[i]);
        const std::optional<GtePlace>& place = places_[i];
        writer.boolean(place.has_value());
        if (place) {
            for (float value : {place->x, place->y, place->depth, place->sort}) {
                writer.u32(std::bit_cast<std::uint32_t>(value));
            }
            writer.u32(place->tag);
        }
    }
    writer.u32(static_cast<std::uint32_t>(moves_.size()));
    for (const Move& move : moves_) {
        writer.u32(move.head);
        writer.u32(move.node);
        writer.i32(move.dx);
        writer.boolean(move.done);
    }
}

// Everything is read into locals and checked before any member is assigned, so a failed load
// leaves the held state untouched. Each count is checked against its capacity right after it is
// read.
bool HostPackets::load(BlobReader& reader, std::string& error) {
    const std::string tooManyPackets =
        "host packets: more than the " + std::to_string(kPacketCapacity) + " packets or replacements held";
    std::vector<Packet> packets;
    std::vector<Packet> replacements;
    for (std::vector<Packet>* list : {&packets, &replacements}) {
        const std::uint32_t count = reader.u32();
        // The capacity test is made only when the read succeeded. A failed read is reported by the
        // check after the moves.
        if (reader.ok() && count > kPacketCapacity) {
            error = tooManyPackets;
            return false;
        }
        readPackets(reader, count, *list);
    }

    const std::uint32_t wordCount = reader.u32();
    if (reader.ok() && wordCount > kWordCapacity) {
        error = "host packets: more than the " + std::to_string(kWordCapacity) + " words held";
        return false;
    }
    std::vector<std::uint32_t> words;
    std::vector<std::optional<GtePlace>> places;
    for (std::uint32_t i = 0; i < wordCount && reader.ok(); ++i) {
        words.push_back(reader.u32());
        std::optional<GtePlace> place;
        if (reader.boolean()) {
            place.emplace();
            for (float* value : {&place->x, &place->y, &place->depth, &place->sort}) {
                *value = std::bit_cast<float>(reader.u32());
            }
            place->tag = reader.u32();
        }
        places.push_back(place);
    }

    const std::uint32_t moveCount = reader.u32();
    if (reader.ok() && moveCount > kMoveCapacity) {
        error = "host packets: more than the " + std::to_string(kMoveCapacity) + " moves held";
        return false;
    }
    std::vector<Move> moves;
    for (std::uint32_t i = 0; i < moveCount && reader.ok(); ++i) {
        Move move;
        move.head = reader.u32();
        move.node = reader.u32();
        move.dx = reader.i32();
        move.done = reader.boolean();
        moves.push_back(move);
    }
    if (!reader.ok()) {
        // refused() separates a fault the reader itself reports from a stream that simply ran out.
        error = "host packets: " + (reader.refused() ? reader.fault() : std::string("the stream ends early"));
        return false;
    }

    // Every walk and lookup takes addresses as RAM offsets; another value
    // names a node no walk can enter.
    const auto notOffset = [](std::uint32_t head, std::uint32_t node) {
        return head != ramOffset(head) || node != ramOffset(node);
    };
    for (const std::vector<Packet>* list : {&packets, &replacements}) {
        for (const Packet& packet : *list) {
            if (notOffset(packet.head, packet.node)) {
                error = fmt::format("host packets: a packet's head 0x{:08X} or node 0x{:08X} is not a RAM offset",
                                    packet.head, packet.node);
                return false;
            }
        }
    }
    for (const Move& move : moves) {
        if (notOffset(move.head, move.node)) {
            error = fmt::format("host packets: a move's head 0x{:08X} or node 0x{:08X} is not a RAM offset", move.head,
                                move.node);
            return false;
        }
    }

    for (const std::vector<Packet>* list : {&packets, &replacements}) {
        for (const Packet& packet : *list) {
            // The sum is taken in 64 bits so that it cannot wrap. In 32 bits, first 0xFFFFFFFF
            // with count 2 would wrap to 1 and pass.
            if (std::uint64_t{packet.first} + packet.count > wordCount) {
                error = fmt::format("host packets: a packet at node 0x{:08X} reaches past the {} words",
                                    packet.node | kCachedSegment, wordCount);
                return false;
            }
        }
    }

    // Saved pools never share words between packets; a shared word would
    // make compaction write past the pool.
    std::vector<const Packet*> byFirst;
    for (const std::vector<Packet>* list : {&packets, &replacements}) {
        for (const Packet& packet : *list) {
            byFirst.push_back(&packet);
        }
    }
    // After sorting by (first, count), each packet must end at or before the next one begins.
    // [0,3) followed by [2,4) fails, since 0 + 3 > 2. Zero-count packets at the same first pass.
    std::ranges::sort(byFirst, {}, [](const Packet* packet) { return std::tuple(packet->first, packet->count); });
    for (std::size_t i = 1; i < byFirst.size(); ++i) {
        if (std::uint64_t{byFirst[i - 1]->first} + byFirst[i - 1]->count > byFirst[i]->first) {
            error = fmt::format("host packets: a packet at node 0x{:08X} shares words with another",
                                byFirst[i]->node | kCachedSegment);
            return false;
        }
    }

    // Assigned rather than moved in, so the held vectors keep their reserve.
    packets_.assign(packets.begin(), packets.end());
    replacements_.assign(replacements.begin(), replacements.end());
    words_.assign(words.begin(), words.end());
    places_.assign(places.begin(), places.end());
    moves_.assign(moves.begin(), moves.end());
    // Every head with a loaded packet gets one lenient endWalk.
    loadedHeads_.clear();
    for (const Packet& packet : packets_) {
        loadedHeads_.insert(packet.head);
    }
    selectionValid_ = false;
    return true;
}

// This never returns. The message gives the refused change and how full each vector is, and
// whether a walk was in progress.
void HostPackets::refuse(Core& core, Change change, std::uint32_t head, std::uint32_t node, std::size_t wordCount,
                         std::int32_t dx) const {
    std::string what;
    switch (change) {
        case Change::insertBefore:
        case Change::insertAfter:
            what =
                fmt::format("insert of {} word(s) {}", wordCount, change == Change::insertAfter ? "after" : "before");
            break;
        case Change::replacement:
            what = fmt::format("replacement by {} word(s) of", wordCount);
            break;
        case Change::move:
            what = fmt::format("move by {} of", dx);
            break;
    }
    keplin::fatal(channel::kHostPackets,
                  "{} node 0x{:08X} of table 0x{:08X} refused at field {}: {} of {} packets, {} of {} replacements, {} "
                  "of {} words and {} of {} moves held{}",
                  what, node | kCachedSegment, head | kCachedSegment, fieldOf(core), packets_.size(), kPacketCapacity,
                  replacements_.size(), kPacketCapacity, words_.size(), kWordCapacity, moves_.size(), kMoveCapacity,
                  walking_ ? ", inside a walk" : "");
}

// When there are fewer places than words, the rest are padded with nullopt. Extra places are
// ignored.
void HostPackets::appendWords(PacketView words) {
    words_.insert(words_.end(), words.words.begin(), words.words.end());
    for (std::size_t i = 0; i < words.words.size(); ++i) {
        places_.push_back(i < words.places.size() ? words.places[i] : std::nullopt);
    }
}

// The pool is compacted, and the selection cleared, only when some record was actually removed.
void HostPackets::removeDone() {
    const auto done = [](const auto& change) { return change.done; };
    const std::size_t before = packets_.size() + replacements_.size() + moves_.size();
    eraseAbove(packets_, packetBase_, done);
    eraseAbove(replacements_, replacementBase_, done);
    eraseAbove(moves_, moveBase_, done);
    if (packets_.size() + replacements_.size() + moves_.size() == before) {
        return;
    }
    compactPool();
    selectionValid_ = false;
}

// Packets are visited in ascending first and slid down to the next free word. Because saved and
// added packets never share words, each target is at or below its source, so a forward copy_n is
// correct even when the two overlap. Packets at [0,3) and [5,7) become [0,3) and [3,5), and the
// pool is cut to 5.
void HostPackets::compactPool() {
    std::vector<Packet*> held;
    held.reserve(packets_.size() + replacements_.size());
    for (Packet& packet : packets_) {
        held.push_back(&packet);
    }
    for (Packet& packet : replacements_) {
        held.push_back(&packet);
    }
    std::ranges::sort(held, {}, &Packet::first);
    std::uint32_t next = 0;
    for (Packet* packet : held) {
        if (packet->first != next) {
            std::copy_n(words_.begin() + packet->first, packet->count, words_.begin() + next);
            std::copy_n(places_.begin() + packet->first, packet->count, places_.begin() + next);
            packet->first = next;
        }
        next += packet->count;
    }
    words_.resize(next);
    places_.resize(next);
}

}  // namespace psx::gpu
