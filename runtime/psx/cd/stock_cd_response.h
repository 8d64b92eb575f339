#pragma once

#include <cstdint>

class Core;

// The answer the native CD library gives a command: the result record it
// stores and publishes to the guest's result buffer.
namespace psx::cd {

struct StockCommand {
    std::uint8_t command = 0;
    std::uint32_t parameters = 0;  // guest address of the parameter bytes, 0 = none
};

// Clears the stored answer; the position and table-of-contents queries
// answer from the controller and the disc, every other command with a zero
// record. The record goes to `result` (nothing for 0). False when a query
// could not be answered (its record is zero).
bool beginStockCommand(Core& core, StockCommand command, std::uint32_t result);

}  // namespace psx::cd
