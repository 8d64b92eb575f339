// Throughput of the geometry coprocessor's two busiest commands: RTPT
// (three perspective transforms) and NCDT (three lit, depth-cued colours).
// A frame of a 3D title runs a few thousand of each.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>

#include "kit/gte/gte.h"

namespace {

// Accumulates the coordinates passed to the PGXP push hook below, and is printed at the end so
// that work stays observable.
float sink = 0;

// Fills the control registers with fixed matrices, vectors and projection values, then writes data
// registers 0-6 and 8, so the timed commands work on nonzero input.
void scene() {
    const uint32_t control[][2] = {
        {0, 0x01000F80},  {1, 0xFF000100},    {2, 0x00800F00},  {3, 0x0100FF80},         {4, 0x0F00},   // rotation
        {5, 40},          {6, uint32_t(-25)}, {7, 3000},                                                // translation
        {8, 0x08000800},  {9, 0x08000800},    {10, 0x0800F800}, {11, 0x08000000},        {12, 0x800},   // light matrix
        {13, 0x200},      {14, 0x180},        {15, 0x100},                                              // background
        {16, 0x08001000}, {17, 0x0},          {18, 0x08001000}, {19, 0x08000800},        {20, 0x1000},  // colour matrix
        {21, 0x800},      {22, 0x900},        {23, 0xA00},                                              // far colour
        {24, 160 << 16},  {25, 120 << 16},    {26, 320},        {27, uint32_t(-0x1000)}, {28, 0x01400000},
    };
    for (const auto& [r, value] : control) {
        GTE_WriteCR(r, value);
    }
    const uint32_t data[][2] = {{0, 0xFF600080}, {1, 0x0100}, {2, 0x00A0FF40}, {3, 0xFF00},
                                {4, 0x0040FFE0}, {5, 0x0200}, {6, 0x3C8080C0}, {8, 0x0800}};
    for (const auto& [r, value] : data) {
        GTE_WriteDR(r, value);
    }
}

// Runs one instruction word kCommands times per round and keeps the fastest round's average, so
// rounds slowed by other work do not count; 2,000,000 commands in 3 ms give 1.5 ns.
double nanosecondsPerCommand(uint32_t instruction) {
    constexpr int kCommands = 2'000'000;
    constexpr int kRounds = 5;
    // Starts far above any real per-command time, so the first round always replaces it.
    double best = 1e9;
    for (int round = 0; round < kRounds; ++round) {
        const auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < kCommands; ++i) {
            GTE_Instruction(instruction);
        }
        const std::chrono::duration<double, std::nano> elapsed = std::chrono::steady_clock::now() - start;
        best = std::min(best, elapsed.count() / kCommands);
    }
    return best;
}

}  // namespace

// These PGXP entry points are defined here for the kit: pushes add into sink, and NCLIP reports
// that no value is valid.
extern "C" void PGXP_pushSXYZ2f(float x, float y, float z, uint32_t) { sink += x + y + z; }
extern "C" bool PGXP_NCLIP_valid(void) { return false; }
extern "C" float PGXP_NCLIP(void) { return 0; }

int main() {
    GTE_Init();
    GTE_State* state = GTE_NewState();
    // The state is bound before scene runs, so scene's register writes go into it.
    GTE_BindState(state);
    scene();

    const double rtpt = nanosecondsPerCommand(0x4A080030);  // RTPT, sf
    const double ncdt = nanosecondsPerCommand(0x4A080416);  // NCDT, sf, lm
    // Each RTPT yields three vertices and each NCDT three colours: at 10 ns a command, that is 100
    // M commands and 300 M results per second.
    std::printf("gte RTPT: %.1f ns/command, %.2f M commands/s, %.2f M vertices/s\n", rtpt, 1e3 / rtpt, 3e3 / rtpt);
    std::printf("gte NCDT: %.1f ns/command, %.2f M commands/s, %.2f M colours/s\n", ncdt, 1e3 / ncdt, 3e3 / ncdt);
    std::printf("(best of 5 runs of 2,000,000 commands; SXY2 %08x, RGB2 %08x, sink %g)\n", GTE_ReadDR(14),
                GTE_ReadDR(22), double(sink));

    // Freed only after the result registers have been read above.
    GTE_FreeState(state);
    return 0;
}
