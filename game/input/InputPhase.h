#pragma once

#include <cstdint>

class Core;

namespace vlm {

// The phase of the game a recorded pad input belongs to, for phase-keyed
// pad recordings: the low 16 bits of the level id, the selection and
// front-end flags (bits 16 and 17) and the playback mode (bits 18 to 25).
class InputPhase {
public:
    std::int32_t of(Core& core) const;
};

}  // namespace vlm
