#pragma once

#include <cstdint>

namespace psx::cd {

// A controller response's type: the interrupt level it raises. INT4 is never produced.
enum class CdcResponse : std::uint8_t {
    none = 0,
    dataReady = 1,    // INT1
    complete = 2,     // INT2, the second response
    acknowledge = 3,  // INT3, the first response
    error = 5,        // INT5
};

}  // namespace psx::cd
