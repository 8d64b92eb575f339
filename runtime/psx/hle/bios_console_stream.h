#pragma once

class Core;

namespace psx::hle {

// The BIOS file calls on descriptors 0..2, the console's own streams (the
// card's files are 3..10): writes to 1 and 2 become guest lines, reads and
// seeks move nothing, close succeeds. False when the call is not a stream
// call, so that it goes on to the card.
bool dispatchConsoleStream(Core& core, unsigned fn);

}  // namespace psx::hle
