#pragma once

#include <cstdint>
#include <span>

#include "psx/frame/DisplayFieldRate.h"

class Core;

// The CD library's data-ready callback, delivered from the guest's CD
// interrupt or paced natively, and the acknowledgement of the controller's
// response that comes with it.
namespace psx::cd {

class CdController;

// Called by the interrupt poll: 1 when nothing was delivered (no data-ready
// interrupt, a guest interrupt handler running, no callback installed), 2
// when the callback returned, 3 when its run ended otherwise (the exit is
// parked).
int deliverReadyCompletion(Core& core, std::uint32_t slot, unsigned argument);

// Acknowledges the controller's current response as the guest's interrupt
// handler would, with its unread bytes copied to `buffer` (zeroed first).
// Returns its type, 0 when there was none.
std::uint8_t acknowledgeCurrentCdResponse(Core& core, std::span<std::uint8_t> buffer);

// The controller's request register (index 0), written with the guest's
// index put back: 0 discards the data FIFO, 0x80 asks for the next sector.
inline constexpr std::uint8_t kDiscardData = 0x00;
inline constexpr std::uint8_t kRequestData = 0x80;
void writeCdRequest(CdController& controller, std::uint8_t value);

// The sectors a paced stream may deliver now: what the elapsed fields allow
// at the drive's speed less what the head passed, at most 3; at least 1
// while the head has passed nothing.
unsigned streamSectorsDue(std::uint64_t elapsedFields, bool doubleSpeed, psx::frame::DisplayFieldRate rate,
                          std::uint64_t passedSectors);

}  // namespace psx::cd
