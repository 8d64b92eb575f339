/*
 * Gives each GPU test a freshly initialised and powered model with dithering off, feeds GP0 words
 * one at a time, and counts the field ends the model reports through PSX_RequestMLExit.
 */
#include "gpu_fixture.h"

namespace gpu_test {

unsigned fieldEnds = 0;

void GpuTest::SetUp() {
    fieldEnds = 0;
    ASSERT_EQ(GPU_Init(0, 0, 239, 0), 1);
    GPU_Power();
    GPU_SetDitherModel(0);
}

void GpuTest::TearDown() { GPU_Destroy(); }

void GpuTest::gp0(std::initializer_list<std::uint32_t> words) {
    for (std::uint32_t word : words) {
        GPU_Write(0, GPU_PORT_GP0, word);
    }
}

void GpuTest::openDrawArea() { gp0({0xE3000000, 0xE4000000 | 511 << 10 | 1023, 0xE5000000}); }

}  // namespace gpu_test

extern "C" void PSX_RequestMLExit(void) { ++gpu_test::fieldEnds; }
