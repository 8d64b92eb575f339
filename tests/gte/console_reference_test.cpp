// Every case recorded on a console: the 64 registers written in order (data
// registers with MTC2, then control registers with CTC2), one command (or
// none), then all 64 read back. The model must give the console's word for
// every register of every case.

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "gte_fixture.h"
#include "support/reference_data.h"

namespace gte_test {
namespace {

// An opcode word that marks a recording with no command. Such cases check only that writing and
// reading back all 64 registers matches the console.
constexpr std::uint32_t kNoCommand = 0xFFFFFFFF;
constexpr unsigned kRegisters = 64;

// input and output hold 64 words each: data registers 0..31, then control registers 32..63,
// indexed as readRegister and writeRegister expect.
struct RecordedCase {
    std::string name;
    std::vector<std::uint32_t> input;
    std::uint32_t command;
    std::vector<std::uint32_t> output;
};

// A missing file gives an empty list rather than an error, and the case-count assertion then
// reports it. A malformed document or a missing key throws from the JSON library.
std::vector<RecordedCase> readCases(const std::string& path) {
    std::ifstream file(path);
    if (!file) {
        return {};
    }
    const nlohmann::json document = nlohmann::json::parse(file);
    std::vector<RecordedCase> cases;
    for (const nlohmann::json& test : document.at("tests")) {
        cases.push_back({test.at("name").get<std::string>(), test.at("input").get<std::vector<std::uint32_t>>(),
                         test.at("opcode").get<std::uint32_t>(), test.at("output").get<std::vector<std::uint32_t>>()});
    }
    return cases;
}

std::uint32_t readRegister(unsigned index) { return index < 32 ? GTE_ReadDR(index) : GTE_ReadCR(index - 32); }

void writeRegister(unsigned index, std::uint32_t value) {
    if (index < 32) {
        GTE_WriteDR(index, value);
    } else {
        GTE_WriteCR(index - 32, value);
    }
}

// "data 9: 0x00000F00, console 0x00001000", one per differing register.
std::string differences(const RecordedCase& recorded) {
    std::string text;
    for (unsigned r = 0; r < kRegisters; ++r) {
        const std::uint32_t model = readRegister(r);
        if (model != recorded.output[r]) {
            text += fmt::format("\n  {} {}: model 0x{:08X}, console 0x{:08X}", r < 32 ? "data" : "control", r % 32,
                                model, recorded.output[r]);
        }
    }
    return text;
}

using ConsoleReference = GteTest;

TEST_F(ConsoleReference, EveryRecordedCaseMatchesTheConsole) {
    ORVANTA_SKIP_WITHOUT_REFERENCE("gte");
    const std::string path = (testsupport::referenceDirectory("gte") / "gte-hw-vectors.json").string();
    const std::vector<RecordedCase> cases = readCases(path);
    // The exact count catches a truncated or partly read file as well as a missing one.
    ASSERT_EQ(cases.size(), 1150u) << "the console's recorded cases are read from " << path;
    for (const RecordedCase& recorded : cases) {
        ASSERT_EQ(recorded.input.size(), kRegisters) << recorded.name;
        ASSERT_EQ(recorded.output.size(), kRegisters) << recorded.name;
        // Each case starts from a zeroed state and empty hooks, because the fixture resets them
        // only once per test and all recorded cases run inside this single test.
        state_ = GTE_State{};
        hooks = Hooks{};
        for (unsigned r = 0; r < kRegisters; ++r) {
            writeRegister(r, recorded.input[r]);
        }
        if (recorded.command != kNoCommand) {
            GTE_Instruction(recorded.command);
        }
        const std::string differing = differences(recorded);
        EXPECT_TRUE(differing.empty()) << recorded.name << " (command 0x" << fmt::format("{:08X}", recorded.command)
                                       << "):" << differing;
    }
}

}  // namespace
}  // namespace gte_test
