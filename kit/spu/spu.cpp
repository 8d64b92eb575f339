/*
 * Exposes the sound processor through C calls that all reach one bound state held in a file-wide
 * pointer. Each call checks that a state is bound before reaching its SpuCore. Save and load wrap
 * the core in a framed stream record with a fixed tag and version.
 */
#include "kit/spu/spu.h"

#include <array>

#include "kit/common/StateFrame.h"
#include "kit/spu/SpuCore.h"

struct SPU_State {
    kit::spu::SpuCore core;
};

namespace {

SPU_State* bound = nullptr;

constexpr kit::StateMagic kStateMagic = {'O', 'R', 'V', 'S', 'P', 'U', 'K', 'T'};
constexpr std::uint32_t kStateVersion = 1;

int saveState(KitStateStream& stream, kit::spu::SpuCore& core) {
    return kit::writeFramedState(stream, kStateMagic, kStateVersion, core) ? 1 : 0;
}

int loadState(KitStateStream& stream, kit::spu::SpuCore& core) {
    // The state is read into a fresh core first, so a failed read leaves the bound core as it was.
    kit::spu::SpuCore loaded;
    if (!kit::readFramedState(stream, kStateMagic, kStateVersion, loaded)) {
        return 0;
    }
    core = std::move(loaded);
    // Settling runs on the bound core once the whole loaded state is in place.
    core.settleAfterLoad();
    return 1;
}

}  // namespace

extern "C" SPU_State* SPU_NewState(void) { return new SPU_State(); }

extern "C" void SPU_FreeState(SPU_State* state) {
    // Dropping the binding first keeps later calls from reaching the freed state.
    if (state == bound) {
        bound = nullptr;
    }
    delete state;
}

extern "C" void SPU_BindState(SPU_State* state) { bound = state; }

extern "C" void SPU_Init(void) {
    if (bound) {
        bound->core.erase();
    }
}

extern "C" void SPU_Power(void) {
    if (bound) {
        bound->core.power();
    }
}

extern "C" void SPU_Write(int32_t, uint32_t offset, uint16_t value) {
    if (bound) {
        bound->core.write(offset, value);
    }
}

extern "C" uint16_t SPU_Read(int32_t, uint32_t offset) { return bound ? bound->core.read(offset) : 0; }

extern "C" void SPU_WriteDMA(uint32_t word) {
    if (bound) {
        bound->core.writeDma(word);
    }
}

extern "C" uint32_t SPU_ReadDMA(void) { return bound ? bound->core.readDma() : 0; }

extern "C" int32_t SPU_UpdateFromCDC(int32_t clocks) {
    // With nothing bound, a whole frame's clocks are returned as the wait.
    return bound ? bound->core.run(clocks) : kit::spu::kClocksPerFrame;
}

extern "C" int32_t SPU_Render(int16_t* buffer, int32_t max_frames) {
    return bound && buffer ? bound->core.render(buffer, max_frames) : 0;
}

extern "C" int SPU_StateAction(KitStateStream* stream, int load, int) {
    if (!bound || !stream) {
        return 0;
    }
    return load ? loadState(*stream, bound->core) : saveState(*stream, bound->core);
}
