// Kit device states as a save-state file brings them: the first byte picks
// the device (GTE, SPU, MDEC or GPU) and whether only its data is loaded;
// whether the load is taken or refused, the device must then still run.
#include <cstddef>
#include <cstdint>
#include <initializer_list>

#include "kit/gpu/gpu.h"
#include "kit/gte/gte.h"
#include "kit/mdec/mdec.h"
#include "kit/spu/spu.h"

// What the host supplies the devices: nothing to report, no CD audio.
extern "C" {
void PGXP_pushSXYZ2f(float, float, float, std::uint32_t) {}
bool PGXP_NCLIP_valid(void) { return false; }
float PGXP_NCLIP(void) { return 0.0f; }
void IRQ_Assert(int, unsigned) {}
void PSX_RequestMLExit(void) {}
void CDC_GetCDAudioSample(int out[2]) {
    out[0] = 0;
    out[1] = 0;
}
}

namespace {

struct Devices {
    Devices() {
        GTE_Init();
        GTE_BindState(gte);
        SPU_BindState(spu);
        MDEC_BindState(mdec);
        MDEC_Power();
        GPU_Init(0, 0, 239, 0);
        GPU_Power();
    }
    GTE_State* gte = GTE_NewState();
    SPU_State* spu = SPU_NewState();
    MDEC_State* mdec = MDEC_NewState();
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static Devices devices;
    if (size == 0) {
        return 0;
    }
    KitStateStream stream{const_cast<std::uint8_t*>(data + 1), size - 1, 0, 0};
    const int dataOnly = data[0] & 4 ? 1 : 0;
    switch (data[0] & 3) {
        case 0:
            GTE_StateAction(&stream, 1, dataOnly);
            GTE_Instruction(0x30);  // RTPT
            GTE_Instruction(0x06);  // NCLIP
            break;
        case 1:
            SPU_StateAction(&stream, 1, dataOnly);
            SPU_UpdateFromCDC(4 * 768);
            break;
        case 2:
            // A table upload's words, then a decode of one block.
            MDEC_StateAction(&stream, 1, dataOnly);
            for (std::uint32_t word : {0x12345678u, 0x9ABCDEF0u, 0x30000002u, 0xFE000401u, 0xFE00FE00u}) {
                MDEC_Write(0, 0x1F801820, word);
            }
            MDEC_Run(0x40000000);
            (void)MDEC_Read(0, 0x1F801820);
            break;
        default:
            // A triangle across the screen, a read-back's first word and a field of time.
            GPU_StateAction(&stream, 1, dataOnly);
            for (std::uint32_t word : {0x28FFFFFFu, 0x00000000u, 0x01000200u, 0x00F00000u, 0x00F00200u}) {
                GPU_Write(0, 0x1F801810, word);
            }
            (void)GPU_Read(0, 0x1F801810);
            GPU_Update(600'000);
            break;
    }
    return 0;
}
