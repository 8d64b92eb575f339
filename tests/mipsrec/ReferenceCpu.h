#pragma once
// An independent, plain R3000A interpreter for checking the recompiler: real
// load delay slots (with the LWL/LWR merge forwarding), branch delay slots,
// HI/LO, COP0 moves and RFE, the COP2 register moves with the console's
// register rules (commands go to a hook), main RAM with its mirrors and the
// scratchpad. It shares no code with the recompiler.

#include <cstdint>
#include <vector>

class ReferenceCpu {
public:
    static constexpr uint32_t kRamSize = 0x200000;
    static constexpr uint32_t kScratchBase = 0x1F800000, kScratchSize = 0x400;

    enum class Stop {
        Break,
        Syscall,
        StepLimit,
        BadAddress,
        Unknown
    };

    explicit ReferenceCpu(std::vector<uint8_t>& ram) : ram_(ram) {}

    uint32_t gpr[32] = {};
    uint32_t hi = 0, lo = 0;
    uint32_t cp0[32] = {};
    uint32_t cp2d[32] = {};
    uint32_t cp2c[32] = {};
    uint32_t pc = 0;
    std::vector<uint8_t> scratch = std::vector<uint8_t>(kScratchSize);
    // Runs a COP2 command on the COP2 registers; none refuses commands.
    void (*gteCommand)(uint32_t word, uint32_t* data, uint32_t* control) = nullptr;

    // Runs until BREAK, SYSCALL, a bad access or the step limit; pc is then the
    // stopping instruction's address.
    Stop run(uint64_t maxSteps);
    uint64_t steps() const { return steps_; }

    uint32_t read32(uint32_t address) const;

private:
    struct Load {
        uint32_t reg = 0;
        uint32_t value = 0;
    };

    bool step(Stop& stop);
    void execute(uint32_t word, Stop& stop, bool& stopped);
    void executeSpecial(uint32_t word, Stop& stop, bool& stopped);
    void executeCop0(uint32_t word);
    void executeCop2(uint32_t word, Stop& stop, bool& stopped);
    uint32_t readCop2Data(uint32_t reg) const;
    void writeCop2Data(uint32_t reg, uint32_t value);
    void branch(bool taken, int32_t offset);
    void setReg(uint32_t reg, uint32_t value);
    void load(uint32_t reg, uint32_t value);
    uint32_t forwarded(uint32_t reg) const;

    uint8_t* at(uint32_t address, uint32_t size);
    uint32_t readMem(uint32_t address, uint32_t size);
    void writeMem(uint32_t address, uint32_t size, uint32_t value);

    std::vector<uint8_t>& ram_;
    uint32_t nextPc_ = 0;
    uint32_t currentPc_ = 0;
    bool badAccess_ = false;
    Load delayed_;  // the previous instruction's load, written after this one
    Load pending_;  // this instruction's load
    uint64_t steps_ = 0;
};
