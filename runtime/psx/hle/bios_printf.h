#pragma once

#include <string>
#include <string_view>

class Core;

namespace psx::hle {

// The text the console's printf (A0 0x3F) makes of the guest call in flight:
// the format at a0, the arguments from a1, a2, a3 and then the guest stack
// from sp + 16. At most 1,023 characters.
//
// The guest's format never reaches the host formatter as it is: a
// specification is formatted only when it holds nothing but flags, width,
// precision and length modifiers (which are ignored) before one of the
// console's conversions, and then with a host type that matches its
// conversion. Anything else, "*", "$" and "n" included, is copied literally
// and takes no argument.
std::string formatGuestPrintf(Core& core);

// One line of guest text output: one trailing newline is removed and the
// rest is logged as it is, at debug level on channel "guest".
void writeGuestLine(std::string_view text);

}  // namespace psx::hle
