#pragma once

#include <cstdint>
#include <span>

class Core;

namespace psx::present {

struct FrameRecord;

// The 60 fps in-between maker as the frame presenter asks it: it files the
// captures of each interval under the record sealed after them and builds
// the in-between record at a position between two sealed records.
struct InBetweenSource {
    // An interval the presenter asks about: from `previous` to `record`, `fields` long.
    struct Interval {
        std::uint64_t record = 0;
        std::uint64_t previous = 0;
        std::int32_t fields = 0;
    };

    virtual ~InBetweenSource() = default;
    // After each seal: the record's number and whether it holds a drawing primitive.
    virtual void sealed(Core& core, std::uint64_t record, bool drawing) = 0;
    // Whether in-betweens were captured for the record's interval.
    virtual bool replays(std::uint64_t record) const = 0;
    // Whether the captures filed under the interval's record are of exactly that interval.
    virtual bool covers(const Interval& interval) const = 0;
    // The in-between at `pos` fields after `earlier`; null when it cannot be made.
    virtual const FrameRecord* at(const FrameRecord& later, const FrameRecord& earlier, int pos,
                                  std::span<const std::uint16_t> vram) = 0;
    // After a state load: drops everything of the abandoned run, filed captures
    // and assembled in-betweens included, since the restored presenter numbers
    // its records again from where the state left off.
    virtual void forget() = 0;
};

}  // namespace psx::present
