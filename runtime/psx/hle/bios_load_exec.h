#pragma once

#include "psx/hle/Hle.h"

class Core;

namespace psx::cd {
class Disc;
}

namespace psx::hle {

// A0 0x51 LoadExec: loads the PS-X EXE named at a0 from the disc and starts it
// in place of the running program (a1 = stack base, 0 keeps the stack the
// executable asks for; a2 = stack offset). Always served: v0 = 0 when the new
// program was loaded and the run ends to continue at its entry, 0xFFFFFFFF
// when the load was refused, with nothing else changed.
bool dispatchLoadExec(Core& core, const Hle::FileReader& reader);

// The file source over the title's disc: whole ISO 9660 files by path.
Hle::FileReader discFileReader(psx::cd::Disc& disc);

}  // namespace psx::hle
