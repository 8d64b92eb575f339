#pragma once

#include <cstdint>

class Core;

namespace psx::present {

// One more key word per record, from wherever the title keeps it.
class RecordKey {
public:
    virtual ~RecordKey() = default;
    virtual std::uint32_t keyOf(Core& core, std::uint32_t record) const = 0;
};

}  // namespace psx::present
