#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "psx/core/WriteRollback.h"
#include "psx/core/memory_map.h"
#include "psx/cpu/FaceSort.h"
#include "psx/cpu/LoadedWord.h"
#include "psx/cpu/NotedPlace.h"

namespace psx::cpu {

// Which guest words and CPU registers hold projected vertices, and where those
// vertices lie on screen. A word keeps its place while it still holds the
// value stored with it; a register carries one from a GTE read or a load to
// the next store. The executor feeds it, store booking forgets what ordinary
// stores overwrite, and every change is journalled in the machine's write
// rollback, so a rolled-back redraw rolls its places back too.
class VertexPlaces {
public:
    // Main RAM's words, then the scratchpad's.
    static constexpr unsigned kIndexedWords = 0x80100;
    static constexpr unsigned kBitmapWords = kIndexedWords / 64;

    // A place with the word value it belongs to.
    struct HeldPlace {
        std::uint32_t value = 0;
        NotedPlace place{};
    };

    explicit VertexPlaces(WriteRollback& rollback) : rollback_(rollback) {}
    VertexPlaces(const VertexPlaces&) = delete;
    VertexPlaces& operator=(const VertexPlaces&) = delete;

    // The indexed word of a guest address: the 2 MiB of main RAM (not its
    // mirrors), then the scratchpad.
    static std::optional<unsigned> index(std::uint32_t address) {
        const std::uint32_t physical = psx::core::physicalOf(address);
        if (physical < 0x200000) {
            return (address >> 2) & 0x7FFFF;
        }
        if (physical - 0x1F800000 < 0x400) {
            return (((physical & ~3u) - 0x1F800000) >> 2) | 0x80000;
        }
        return std::nullopt;
    }

    // Switching drops every place; switching off also frees the tables.
    void track(bool on);
    bool tracking() const { return tracking_; }
    void allocate();
    bool tablesExist() const { return bits_ != nullptr; }

    // Stored words.
    void note(unsigned address, unsigned value, const NotedPlace& place);
    std::optional<NotedPlace> at(unsigned address, unsigned value) const;
    // Whether indexed word `index` holds a place; the tables must exist.
    bool placed(unsigned index) const { return (bits_[index / 64] >> (index % 64)) & 1; }
    void unplace(unsigned index);
    void forgetSpan(unsigned address, unsigned length);
    void keepPlaces(unsigned address, unsigned length);

    // CPU registers.
    void carry(unsigned r, unsigned value, const NotedPlace& place);
    void drop(unsigned r);
    void loadedPlaced(unsigned r, const std::optional<NotedPlace>& place, unsigned value);
    bool carries(unsigned r) const { return (registers_.carried >> r) & 1; }
    // Whether register r's place came from a load rather than a GTE read.
    bool loaded(unsigned r) const { return (registers_.loaded >> r) & 1; }
    const HeldPlace& carried(unsigned r) const { return registers_.places[r]; }

    // Faces: title rules that shift the depth of vertices copied inside a face.
    void sortFaces(const FaceSort& rule);
    void faceLoaded(const LoadedWord& word);
    void endFace();
    NotedPlace inFace(const NotedPlace& place) const;
    // Bit ((instruction ^ (instruction >> 16)) & 31) of every rule's load instruction.
    std::uint32_t loadFilter() const { return loadFilter_; }
    // The function whose face is open, 0 when none is.
    std::uint32_t faceFunction() const { return face_.function; }

    // Journal one unit in the current rollback run without changing it.
    void keepBits(unsigned bitmapWord);
    void keepCarried();
    void keepFace();

private:
    struct Registers {
        std::uint32_t carried = 0;  // bit r: register r carries a place
        std::uint32_t loaded = 0;   // bit r: that place came from a load
        std::array<HeldPlace, 32> places{};
    };
    struct Face {
        std::uint32_t function = 0;
        float sortKey = 0;
        float bias = 0;
    };

    template <typename Unit>
    void journal(Unit& unit, std::uint32_t& run);
    void freeTables();

    WriteRollback& rollback_;
    bool tracking_ = false;
    std::unique_ptr<std::uint64_t[]> bits_;
    std::unique_ptr<HeldPlace[]> records_;
    std::unique_ptr<std::uint32_t[]> bitRuns_;     // run id at which each bitmap word was last journalled
    std::unique_ptr<std::uint32_t[]> recordRuns_;  // and each record
    Registers registers_;
    std::uint32_t registersRun_ = 0;
    std::vector<FaceSort> rules_;
    std::uint32_t loadFilter_ = 0;
    Face face_;
    std::uint32_t faceRun_ = 0;
};

}  // namespace psx::cpu
