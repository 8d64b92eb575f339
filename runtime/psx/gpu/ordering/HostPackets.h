#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "psx/gpu/capture/GtePlace.h"
#include "psx/gpu/capture/PacketView.h"
#include "psx/platform/BlobReader.h"
#include "psx/platform/BlobWriter.h"

class Core;

namespace psx::gpu {

class GpuDevice;

// Changes native code makes to what the GPU receives from a guest display
// list without writing guest RAM: packets inserted before or after a node,
// a node's words replaced by as many others, a node shifted horizontally.
// Each change serves one walk of its list (named by its head) and is dropped
// when the next walk of that list begins. Scopes let a sandboxed redraw add
// changes and take them all back. Every vector is reserved at construction
// so that adding never reallocates.
class HostPackets {
public:
    static constexpr std::size_t kPacketCapacity = 32'768;
    static constexpr std::size_t kWordCapacity = 294'912;
    static constexpr std::size_t kMoveCapacity = 8'192;

    // An inserted packet or a replacement; its words lie in the pool.
    struct Packet {
        std::uint32_t head = 0;  // RAM offsets
        std::uint32_t node = 0;
        std::uint32_t first = 0;
        std::uint32_t count = 0;
        std::uint32_t site = 0;  // placing site of the words' GTE places
        bool after = false;      // always false for a replacement
        bool done = false;
    };

    struct Move {
        std::uint32_t head = 0;
        std::uint32_t node = 0;
        std::int32_t dx = 0;
        bool done = false;
    };

    // What `open` saw: the counts to truncate to and the bases to restore.
    struct Scope {
        std::uint64_t packets = 0;
        std::uint64_t replacements = 0;
        std::uint64_t moves = 0;
        std::uint64_t words = 0;
        std::uint64_t packetBase = 0;
        std::uint64_t replacementBase = 0;
        std::uint64_t moveBase = 0;
    };

    HostPackets();

    void insert(Core& core, std::uint32_t head, std::uint32_t node, PacketView words, std::uint32_t site, bool after);
    void insertBefore(Core& core, std::uint32_t head, std::uint32_t node, std::span<const std::uint32_t> words);
    void insertAfter(Core& core, std::uint32_t head, std::uint32_t node, PacketView words, std::uint32_t site);
    void replace(Core& core, std::uint32_t head, std::uint32_t node, std::span<const std::uint32_t> words);
    void moveX(Core& core, std::uint32_t head, std::uint32_t node, std::int32_t dx);
    // Drops the current scope's changes of a head.
    void discard(std::uint32_t head);

    Scope open();
    void close(const Scope& scope);

    // Selects the current scope's changes of a head; cached until the head or
    // the held changes change.
    void select(std::uint32_t head);
    // Position in the selection of the first packet at (node, after); the
    // selection's size when there is none. Packets of one (node, after) stand
    // together in insertion order.
    std::size_t first(std::uint32_t node, bool after) const;
    // The selected packet at a position, or null past the selection.
    const Packet* selectedPacket(std::size_t position) const;
    std::span<const std::uint32_t> words(const Packet& packet) const;
    std::span<const std::optional<GtePlace>> places(const Packet& packet) const;
    // The sum of the selected moves of the node; 0 when none.
    std::int32_t movedX(std::uint32_t node) const;
    // The node's selected replacement words; empty when there is none.
    std::span<const std::uint32_t> replaced(std::uint32_t node) const;

    // The walk protocol: begin, draw around each node reached, end.
    void beginWalk(std::uint32_t head);
    // Asked twice at every node; most walks have no host packet left to draw.
    void draw(GpuDevice& device, std::uint32_t node, bool after) {
        if (pending_ != 0) {
            drawPending(device, node, after);
        }
    }
    // A packet the walk never reached is a broken contract, except on the
    // first walk of a table after a load: those are dropped with a warning.
    void endWalk(Core& core);

    void save(psx::platform::BlobWriter& writer) const;
    // On failure returns false with the cause and changes nothing. Heads and
    // nodes must be RAM offsets, flags 0 or 1.
    bool load(psx::platform::BlobReader& reader, std::string& error);

    std::size_t packetCount() const { return packets_.size(); }
    std::size_t replacementCount() const { return replacements_.size(); }
    std::size_t moveCount() const { return moves_.size(); }
    std::size_t wordCount() const { return words_.size(); }

private:
    void drawPending(GpuDevice& device, std::uint32_t node, bool after);

    enum class Change {
        insertBefore,
        insertAfter,
        replacement,
        move
    };

    [[noreturn]] void refuse(Core& core, Change change, std::uint32_t head, std::uint32_t node, std::size_t wordCount,
                             std::int32_t dx) const;
    void appendWords(PacketView words);
    void removeDone();
    void compactPool();
    void dropUnreached(Core& core);

    std::vector<Packet> packets_;
    std::vector<Packet> replacements_;
    std::vector<std::uint32_t> words_;
    std::vector<std::optional<GtePlace>> places_;
    std::vector<Move> moves_;
    std::vector<std::uint32_t> selectedPackets_;
    std::vector<Move> selectedMoves_;
    std::vector<std::uint32_t> selectedReplacements_;
    std::uint32_t selectedHead_ = 0;
    bool walking_ = false;
    std::uint64_t packetBase_ = 0;
    std::uint64_t replacementBase_ = 0;
    std::uint64_t moveBase_ = 0;
    bool selectionValid_ = false;
    std::uint32_t pending_ = 0;
    // Tables whose packets came from a load and have not been walked since.
    std::set<std::uint32_t> loadedHeads_;
};

}  // namespace psx::gpu
