#pragma once

#include <array>
#include <cstdint>

#include "kit/gte/gte.h"
#include "psx/cpu/DepthCorrection.h"
#include "psx/cpu/GteRawState.h"
#include "psx/gte/ProjectedVertex.h"

class Core;

namespace psx::cpu {

// The geometry coprocessor of one machine, and the only way the system
// touches it. The kit works on one bound state at a time, so every operation
// binds this machine's state before calling it; machines (the title and the
// picker's previews) then share the one kit. Beside the kit's integer
// registers the state keeps a float copy of the screen-XY FIFO, filled by the
// kit's perspective transforms through PGXP_pushSXYZ2f, so that projected
// vertices keep their sub-pixel position for the renderer.
class Gte {
public:
    // What the diagnostic hooks learn about each command.
    struct InstructionRecord {
        std::uint64_t sequence = 0;  // counts hooked commands only
        std::uint32_t pc = 0;
        std::uint32_t command = 0;
    };
    using InstructionHook = void (*)(Core& core, const InstructionRecord& instruction, void* user);

    explicit Gte(Core& core);
    ~Gte();
    Gte(const Gte&) = delete;
    Gte& operator=(const Gte&) = delete;

    void bind();
    // Unbinds this state when it is the kit's current one.
    void release();

    // Registers 12-15 (the screen XY words) are read through `projected`;
    // reading them here is a broken contract that aborts.
    unsigned readData(unsigned r);
    void writeData(unsigned r, unsigned value);
    // FIFO entry n (0-2, 2 the newest) with the depth correction applied.
    psx::gte::ProjectedVertex projected(unsigned n);
    unsigned readControl(unsigned r);
    // Writing register 7 (TRZ) clears the depth correction.
    void writeControl(unsigned r, unsigned value);
    void execute(unsigned command);

    GteRawState saveRaw() const;
    void restoreRaw(const GteRawState& raw);
    // Puts back the 64 registers and FLAG a save state carries. A screen-XY
    // entry whose word changes takes the position of its word, as a write of
    // that word would; one whose word stays keeps its sub-pixel position. The
    // depth correction starts afresh, as after a write of TRZ.
    void restoreRegisters(const std::array<std::uint32_t, 64>& registers, std::uint32_t flag);

    // The executor carries a redrawn vertex's correction in when guest code
    // moves that vertex's word into TRZ, and clears it otherwise.
    void setDepthCorrection(const DepthCorrection& correction) { correction_ = correction; }
    const DepthCorrection& depthCorrection() const { return correction_; }

    // Diagnostic tools only; either hook may be null.
    void setInstructionHooks(InstructionHook before, InstructionHook after, void* user);

private:
    Core& core_;
    GTE_State state_{};
    DepthCorrection correction_{};
    InstructionHook before_ = nullptr;
    InstructionHook after_ = nullptr;
    void* user_ = nullptr;
    std::uint64_t sequence_ = 0;
    float baseDepthScale_ = 1.0f;
    float baseDepthOffset_ = 0.0f;
};

}  // namespace psx::cpu
