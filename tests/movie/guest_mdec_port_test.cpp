/*
 * Runs the polling guest program from guest/mdec_port.c against a recorded console case and checks
 * what it reads back. commandOf takes the quantiser, IDCT and decode commands, each with its
 * parameter words, out of the case's items. The test lays them out in the guest's job layout at
 * kJob, runs the loaded executable until it stops, and scores the words it left at kOutput against
 * the case's expected words.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "cpu/ExecutionBudget.h"
#include "cpu/ExecutionResult.h"
#include "cpu/guest_call.h"
#include "kit_mdec/ConsoleCase.h"
#include "psx/cpu/psx_exe.h"
#include "support/guest_program.h"
#include "support/null_runtime.h"
#include "support/reference_data.h"

namespace {

constexpr auto kMapped = psx::cpu::ExecutableWriteSource::mapped_store;
// Where guest/mdec_port.c finds its job and leaves its output.
constexpr std::uint32_t kJob = 0x80100000;
constexpr std::uint32_t kOutput = 0x80140000;
constexpr std::uint32_t kTableWords = 32;

// A command of the case and the parameter words that follow it.
struct Command {
    std::uint32_t word = 0;
    std::vector<std::uint32_t> parameters;
};

// Keeps the last command whose top three bits equal op, together with the parameter items after it
// up to the next command, since each matching command replaces what was found before. With no
// match it returns word 0 and no parameters.
Command commandOf(const mdectest::ConsoleCase& recorded, std::uint32_t op) {
    Command found;
    bool inside = false;
    for (const mdectest::Item& item : recorded.items) {
        if (item.kind == mdectest::Item::Kind::command) {
            // The top three bits select the command: 0x60000000 >> 29 is 3 (IDCT) and 0x40000001
            // >> 29 is 2 (quantiser tables), the ops asked for below.
            inside = item.value >> 29 == op;
            if (inside) {
                found = {item.value, {}};
            }
        } else if (inside && item.kind == mdectest::Item::Kind::parameter) {
            found.parameters.push_back(item.value);
        }
    }
    return found;
}

// The console's step-by-step decode (four colour macroblocks in 15 bits,
// every word through the ports) as a guest program on the machine: it must
// finish, read exactly the console's 512 words, and match them as the kit
// does when fed directly.
TEST(GuestMdecPort, AProgramPollingThePortsDecodesToTheEnd) {
    ORVANTA_SKIP_WITHOUT_REFERENCE("mdec");
    const mdectest::LoadedCase loaded = mdectest::loadCase(mdectest::caseDirectory("step15"), "expected.txt");
    ASSERT_TRUE(loaded.loaded) << loaded.error;
    const mdectest::ConsoleCase& recorded = *loaded.loaded;
    const Command quant = commandOf(recorded, 2);
    const Command idct = commandOf(recorded, 3);
    const Command decode = commandOf(recorded, 1);
    ASSERT_EQ(quant.parameters.size(), kTableWords);
    ASSERT_EQ(idct.parameters.size(), kTableWords);
    // The decode command counts its parameter words in its low 16 bits, the same mask the guest
    // applies before feeding codes.
    ASSERT_EQ(decode.parameters.size(), decode.word & 0xFFFF);

    auto game = testsupport::makeGame();
    Core& core = game->core;
    game->mdecDevice.bind();
    const psx::cpu::PsxExeLoad load =
        psx::cpu::loadTopLevelPsxExe(core, testsupport::guestExecutable("mdec_port"), "mdec_port");
    ASSERT_TRUE(load.ok) << load.error;
    // Same order as the guest's struct job: decode word, 32 quantiser words, 32 IDCT words, then
    // the codes.
    std::vector<std::uint32_t> job = {decode.word};
    job.insert(job.end(), quant.parameters.begin(), quant.parameters.end());
    job.insert(job.end(), idct.parameters.begin(), idct.parameters.end());
    job.insert(job.end(), decode.parameters.begin(), decode.parameters.end());
    for (std::size_t i = 0; i < job.size(); ++i) {
        core.mem_w32(kJob + 4 * static_cast<std::uint32_t>(i), job[i], kMapped);
    }

    const psx::cpu::ExecutionResult result =
        psx::cpu::dispatchGuestUntilExit(core, core.pc(), psx::cpu::ExecutionBudget{20'000'000, 10'000});
    // The run has to end at the guest's break; a poll loop that never sees its status bit change
    // would fail here instead.
    ASSERT_EQ(result.reason, psx::cpu::ExecutionExitReason::host_service) << result.detail;
    ASSERT_EQ(result.detail, "break");
    // The guest returns its count of words read, which must equal the recorded output exactly
    // before any word is compared.
    const unsigned read = psx::cpu::guestReturnValue(core);
    ASSERT_EQ(read, recorded.expected.size());

    std::vector<std::uint32_t> words(read);
    for (std::uint32_t i = 0; i < read; ++i) {
        words[i] = core.mem_r32(kOutput + 4 * i);
    }
    const mdectest::Score score = mdectest::score(recorded, words);
    // No word may differ by more than 1 from the console, and at least 88% of words must match
    // exactly.
    EXPECT_LE(score.worstDifference, 1u);
    EXPECT_GE(score.exactShare(), 0.88);
}

}  // namespace
