#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "kit/gte/commands.h"
#include "kit/gte/gte.h"

namespace gte_test {

// Data registers.
enum : unsigned {
    VXY0 = 0,
    VZ0,
    VXY1,
    VZ1,
    VXY2,
    VZ2,
    RGBC,
    OTZ,
    IR0,
    IR1,
    IR2,
    IR3,
    SXY0,
    SXY1,
    SXY2,
    SXYP,
    SZ0,
    SZ1,
    SZ2,
    SZ3,
    RGB0,
    RGB1,
    RGB2,
    RES1,
    MAC0,
    MAC1,
    MAC2,
    MAC3,
    IRGB,
    ORGB,
    LZCS,
    LZCR
};
// Control registers.
enum : unsigned {
    RT11RT12 = 0,
    RT13RT21,
    RT22RT23,
    RT31RT32,
    RT33,
    TRX,
    TRY,
    TRZ,
    L11L12,
    L13L21,
    L22L23,
    L31L32,
    L33,
    RBK,
    GBK,
    BBK,
    LR1LR2,
    LR3LG1,
    LG2LG3,
    LB1LB2,
    LB3,
    RFC,
    GFC,
    BFC,
    OFX,
    OFY,
    H,
    DQA,
    DQB,
    ZSF3,
    ZSF4,
    FLAG
};

using enum kit::gte::Command;

// The COP2 instruction word of a command.
constexpr uint32_t command(unsigned op, bool sf, bool lm, unsigned matrix = 0, unsigned vector = 0,
                           unsigned translation = 0) {
    return 0x4A000000u | (sf ? 1u << 19 : 0) | (matrix << 17) | (vector << 15) | (translation << 13) |
           (lm ? 1u << 10 : 0) | op;
}

struct PushedVertex {
    float x, y, z;
    uint32_t sxy;
};

// What the kit told the test's PGXP hooks, and what they answer.
struct Hooks {
    std::vector<PushedVertex> pushed;
    bool preciseNclipValid = false;
    float preciseNclip = 0;
};
extern Hooks hooks;

// A fresh state bound for the test, and the hooks reset.
class GteTest : public ::testing::Test {
protected:
    void SetUp() override {
        GTE_Init();
        state_ = GTE_State{};
        GTE_BindState(&state_);
        hooks = Hooks{};
    }
    void TearDown() override { GTE_BindState(nullptr); }

    GTE_State state_{};
};

}  // namespace gte_test
