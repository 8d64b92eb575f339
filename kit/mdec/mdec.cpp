/*
 * Forwards the C interface to an MdecCore held in an MDEC_State, with the single pointer `bound`
 * choosing which state every call works on. With nothing bound, the status port reads a fixed idle
 * word, the data port and DMA read 0, and the other calls do nothing. Saving writes the core
 * framed with a magic and version; loading fills a scratch core and copies it over only when the
 * read succeeds.
 */
#include "kit/mdec/mdec.h"

#include "kit/common/StateFrame.h"
#include "kit/mdec/MdecCore.h"

struct MDEC_State {
    kit::mdec::MdecCore core;
};

namespace {

MDEC_State* bound = nullptr;

constexpr kit::StateMagic kStateMagic = {'O', 'R', 'V', 'M', 'D', 'E', 'C', 'K'};
constexpr std::uint32_t kStateVersion = 2;
// What an idle decoder's status reads: output empty, expecting a Cr block.
constexpr std::uint32_t kIdleStatus = kit::mdec::kStatusOutputEmpty |
                                      std::uint32_t{kit::mdec::kBlockCr} << kit::mdec::kStatusBlockShift |
                                      kit::mdec::kStatusCounterMask;

int loadState(KitStateStream& stream, kit::mdec::MdecCore& core) {
    kit::mdec::MdecCore loaded;
    if (!kit::readFramedState(stream, kStateMagic, kStateVersion, loaded)) {
        return 0;
    }
    core = loaded;
    return 1;
}

}  // namespace

extern "C" MDEC_State* MDEC_NewState(void) { return new MDEC_State(); }

extern "C" void MDEC_FreeState(MDEC_State* state) {
    // Clearing the pointer first means later calls see no state bound rather than reaching freed
    // memory.
    if (state == bound) {
        bound = nullptr;
    }
    delete state;
}

extern "C" void MDEC_BindState(MDEC_State* state) { bound = state; }

extern "C" void MDEC_Power(void) {
    if (bound) {
        bound->core.power();
    }
}

extern "C" uint32_t MDEC_Read(uint32_t, uint32_t address) {
    if (!bound) {
        // kIdleStatus works out to 0x8004FFFF, which matches what a powered-on core reports:
        // remaining_ 0 gives (0 - 1) & 0xFFFF, and the block number is Cr (4).
        return (address & kit::mdec::kPortSelect) != 0 ? kIdleStatus : 0;
    }
    return bound->core.read(address);
}

extern "C" void MDEC_Write(uint32_t, uint32_t address, uint32_t value) {
    if (bound) {
        bound->core.write(address, value);
    }
}

extern "C" void MDEC_Run(int32_t) {
    if (bound) {
        bound->core.run();
    }
}

extern "C" bool MDEC_DMACanWrite(void) { return bound && bound->core.canWrite(); }

extern "C" bool MDEC_DMACanRead(void) { return bound && bound->core.canRead(); }

extern "C" void MDEC_DMAWrite(uint32_t word) {
    if (bound) {
        bound->core.dmaWrite(word);
    }
}

extern "C" uint32_t MDEC_DMARead(uint32_t* offset) {
    // Stays 0 when nothing is bound, and is stored only if the caller gave `offset`; negative
    // placements pass through as two's complement.
    std::int32_t placement = 0;
    const uint32_t word = bound ? bound->core.dmaRead(placement) : 0;
    if (offset) {
        *offset = static_cast<uint32_t>(placement);
    }
    return word;
}

extern "C" int MDEC_StateAction(KitStateStream* stream, int load, int) {
    if (!bound || !stream) {
        return 0;
    }
    if (load) {
        return loadState(*stream, bound->core);
    }
    return kit::writeFramedState(*stream, kStateMagic, kStateVersion, bound->core) ? 1 : 0;
}
