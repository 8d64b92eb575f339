#pragma once

#include <cstdint>

#include "psx/cd/ReadTiming.h"

class Core;

// What follows a native CdRead: the title's notice and the code-module
// publication of the landed bytes, and the controller's data-ready
// completion the read may owe the guest.
namespace psx::cd {

struct StockReadLanding;

// Tells the title and publishes the landing's code window; nothing for 0 bytes.
void announceStockReadLanding(Core& core, const StockReadLanding& landing);

// Queues the read's data-ready completion with the controller; false when
// it could not be queued, or for 0 sectors.
bool raiseStockReadCompletion(Core& core, std::uint32_t lba, std::uint32_t sectors, std::uint8_t mode,
                              ReadTiming timing);

}  // namespace psx::cd
