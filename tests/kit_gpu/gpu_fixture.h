#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>

#include "kit/gpu/gpu.h"

namespace gpu_test {

// Field ends the model asked for through PSX_RequestMLExit.
extern unsigned fieldEnds;

// A freshly initialised and powered model, VRAM cleared, dithering off.
class GpuTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    static void gp0(std::initializer_list<std::uint32_t> words);
    static void gp1(std::uint32_t word) { GPU_Write(0, GPU_PORT_GP1, word); }
    static std::uint32_t gpuRead() { return GPU_Read(0, GPU_PORT_GP0); }
    static std::uint32_t gpuStat() { return GPU_Read(0, GPU_PORT_GP1); }
    static std::uint16_t pixel(int x, int y) { return GPU_get_vram()[y * 1024 + x]; }
    static void setPixel(int x, int y, std::uint16_t value) { GPU_get_vram()[y * 1024 + x] = value; }
    // Draw area the whole VRAM, offset 0.
    static void openDrawArea();
};

}  // namespace gpu_test
