// Kit device states as a save-state file brings them: the first byte picks
// the device and whether only its data is loaded; a refused load must
// leave a state that still runs.
#include <cstddef>
#include <cstdint>

#include "kit/gte/gte.h"
#include "kit/spu/spu.h"

// What the host supplies the devices: nothing to report, no CD audio.
extern "C" {
void PGXP_pushSXYZ2f(float, float, float, std::uint32_t) {}
bool PGXP_NCLIP_valid(void) { return false; }
float PGXP_NCLIP(void) { return 0.0f; }
void IRQ_Assert(int, unsigned) {}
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
    }
    GTE_State* gte = GTE_NewState();
    SPU_State* spu = SPU_NewState();
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static Devices devices;
    if (size == 0) {
        return 0;
    }
    KitStateStream stream{const_cast<std::uint8_t*>(data + 1), size - 1, 0, 0};
    const int dataOnly = data[0] & 2 ? 1 : 0;
    if (data[0] & 1) {
        SPU_StateAction(&stream, 1, dataOnly);
        SPU_UpdateFromCDC(4 * 768);
    } else {
        GTE_StateAction(&stream, 1, dataOnly);
        GTE_Instruction(0x30);  // RTPT
        GTE_Instruction(0x06);  // NCLIP
    }
    return 0;
}
