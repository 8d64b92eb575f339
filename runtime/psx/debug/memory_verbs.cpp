/*
 * Debug-command verbs that read and write guest memory, run a guest routine, and print the
 * registers and the executor's counters. Reads go only through plainMemory, which accepts a span
 * only when Core::host_ptr maps all of it. Writes also accept device addresses through
 * storeIsMapped, and each store goes through the core's own mem_w8, mem_w16 or mem_w32. callGuest
 * saves a0-a3 before it dispatches and puts them back after its reply, then hands the result to
 * completeOrPropagate.
 */
#include "psx/debug/memory_verbs.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <iterator>
#include <string>

#include "cpu/ExecutionBudget.h"
#include "cpu/MipsrecExecutor.h"
#include "cpu/execution.h"
#include "cpu/executor_ledger.h"
#include "cpu/guest_call.h"
#include "psx/core/Core.h"
#include "psx/core/memory_map.h"
#include "psx/hle/gpr.h"

namespace psx::debug {
namespace {

// Defaults and caps for r and rw. A count above the cap is clamped, not refused, so "r 80010000
// 1000" reads 256 bytes.
constexpr std::uint32_t kDefaultBytes = 16;
constexpr std::uint32_t kMaxBytes = 256;
constexpr std::uint32_t kDefaultWords = 8;
constexpr std::uint32_t kMaxWords = 64;
// The argument registers a0..a3 that call fills from its words and restores afterwards.
constexpr std::size_t kArgumentRegisters = 4;
// Four per line, so regs prints the 32 general registers in eight lines.
constexpr unsigned kRegistersPerLine = 4;

// Whether the span is wholly main RAM (mirrors folded) or scratchpad: the
// only memory the read verbs touch, so no device sees a read it did not ask for.
bool plainMemory(Core& core, std::uint32_t address, std::uint32_t bytes) {
    // The whole span is asked for at once, so a span that starts in RAM but runs past its end is
    // refused.
    return core.host_ptr({address, bytes}) != nullptr;
}

}  // namespace

bool storeIsMapped(Core& core, std::uint32_t address, unsigned width) {
    // A plain-memory span passes on its own; otherwise only the start address is tested as a
    // device address.
    return plainMemory(core, address, width) || psx::core::isDeviceAddress(address);
}

void readBytes(const DebugCommands::Call& call) {
    const std::optional<std::uint32_t> address = call.args.hex(1);
    if (!address) {
        call.reply("usage: r <hex> [n]");
        return;
    }
    // value_or applies only when the count word is missing. A count of 0 passes and prints just
    // the address.
    const std::uint32_t count = std::min(call.args.number(2).value_or(kDefaultBytes), kMaxBytes);
    // The check runs after clamping, so the span tested is exactly the span read below.
    if (!plainMemory(call.core, *address, count)) {
        call.reply(fmt::format("[r] refused: {:08X}+{} is not guest RAM or scratchpad", *address, count));
        return;
    }
    std::string line = fmt::format("{:08X}:", *address);
    for (std::uint32_t i = 0; i < count; ++i) {
        fmt::format_to(std::back_inserter(line), " {:02X}", call.core.mem_r8(*address + i));
    }
    call.reply(line);
}

void readWords(const DebugCommands::Call& call) {
    const std::optional<std::uint32_t> address = call.args.hex(1);
    if (!address) {
        call.reply("usage: rw <hex> [n]");
        return;
    }
    const std::uint32_t asked = call.args.number(2).value_or(kDefaultWords);
    // asked is kept so the short answer can name what was left out. For example, asking for 100
    // words at 80000000 serves 64, and the unread words run from 0x80000100 to 0x8000018C.
    const std::uint32_t served = std::min(asked, kMaxWords);
    // The span is checked in bytes, four per word served.
    if (!plainMemory(call.core, *address, 4 * served)) {
        call.reply(fmt::format("[rw] refused: {:08X}+{} word(s) is not guest RAM or scratchpad", *address, served));
        return;
    }
    std::string line = fmt::format("{:08X}:", *address);
    for (std::uint32_t i = 0; i < served; ++i) {
        fmt::format_to(std::back_inserter(line), " {:08X}", call.core.mem_r32(*address + 4 * i));
    }
    call.reply(line);
    // This second line appears only when clamping cut the request; its end address is the start of
    // the last word asked for.
    if (served < asked) {
        call.reply(fmt::format("[rw] SHORT ANSWER: served {} of {} word(s); 0x{:08X}..0x{:08X} were NOT read", served,
                               asked, *address + 4 * served, *address + 4 * asked - 4));
    }
}

template <unsigned Width>
void writeMemory(const DebugCommands::Call& call) {
    const std::optional<std::uint32_t> address = call.args.hex(1);
    // The value is parsed as a full 32-bit word and truncated to Width, so "w8 80010000 1234"
    // stores 0x34 and replies 34.
    const std::optional<std::uint32_t> value = call.args.hex(2);
    if (!address || !value) {
        call.reply(fmt::format("usage: w{} <hex-address> <hex-value>", 8 * Width));
        return;
    }
    // From a client an unmapped store is only a wrong address.
    if (!storeIsMapped(call.core, *address, Width)) {
        call.reply(fmt::format("[w{}] refused: {:08X} is not guest RAM, scratchpad or a device register", 8 * Width,
                               *address));
        return;
    }
    // Every width passes the same write-source tag to the core's store.
    constexpr auto source = psx::cpu::ExecutableWriteSource::mapped_store;
    if constexpr (Width == 1) {
        const auto byte = static_cast<std::uint8_t>(*value);
        call.core.mem_w8(*address, byte, source);
        call.reply(fmt::format("[{:08X}] <- {:02X}", *address, byte));
    } else if constexpr (Width == 2) {
        const auto half = static_cast<std::uint16_t>(*value);
        call.core.mem_w16(*address, half, source);
        call.reply(fmt::format("[{:08X}] <- {:04X}", *address, half));
    } else {
        static_assert(Width == 4, "guest stores are 1, 2 or 4 bytes wide");
        call.core.mem_w32(*address, *value, source);
        call.reply(fmt::format("[{:08X}] <- {:08X}", *address, *value));
    }
}

// Explicit instantiations, so callers that see only the header's declaration link against the
// three widths defined here.
template void writeMemory<1u>(const DebugCommands::Call&);
template void writeMemory<2u>(const DebugCommands::Call&);
template void writeMemory<4u>(const DebugCommands::Call&);

void callGuest(const DebugCommands::Call& call) {
    const std::optional<std::uint32_t> address = call.args.hex(1);
    if (!address) {
        call.reply("usage: call <hex> [a0..a3]");
        return;
    }
    // Arguments default to zero. Parsing stops at the first missing or non-hex word, so "call
    // 80010000 1 x 3" passes a0=1 and leaves a1..a3 at 0.
    std::array<unsigned, kArgumentRegisters> arguments{};
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::optional<std::uint32_t> word = call.args.hex(2 + i);
        if (!word) {
            break;
        }
        arguments[i] = *word;
    }
    Core& core = call.core;
    using namespace psx::hle::gpr;
    // The caller's a0..a3 are copied as four consecutive entries starting at kA0, because dispatch
    // loads the arguments into those registers.
    std::array<unsigned, kArgumentRegisters> saved{};
    std::copy_n(&core.registers[kA0], saved.size(), saved.begin());

    // The routine runs under the execution budget of the current turn.
    const psx::cpu::ExecutionResult result =
        psx::cpu::dispatchGuestWithArguments(core, *address, arguments, psx::cpu::ExecutionBudget::currentTurn(core));
    // When the routine does not return, the reply gives the exit reason, pc, cycle count and
    // detail instead of v0/v1.
    if (!result.returned()) {
        call.reply(fmt::format("call {:08X} exited {} at {:08X} after {} cycles: {}", *address,
                               psx::cpu::executionExitName(result.reason), result.pc, result.cycles, result.detail));
    } else {
        call.reply(fmt::format("call {:08X}(a0={:08X},a1={:08X},a2={:08X},a3={:08X}) -> v0={:08X} v1={:08X}", *address,
                               arguments[0], arguments[1], arguments[2], arguments[3], core.gpr(kV0), core.gpr(kV1)));
    }
    // a0..a3 are restored only after v0/v1 have been read for the reply; v0 and v1 keep the
    // routine's results.
    std::copy(saved.begin(), saved.end(), &core.registers[kA0]);
    // The result is handed on only after the registers are restored.
    psx::cpu::completeOrPropagate(core, result);
}

void registers(const DebugCommands::Call& call) {
    const Core& core = call.core;
    for (unsigned first = 0; first < 32; first += kRegistersPerLine) {
        call.reply(fmt::format(" r{:<2}={:08X} r{:<2}={:08X} r{:<2}={:08X} r{:<2}={:08X}", first, core.gpr(first),
                               first + 1, core.gpr(first + 1), first + 2, core.gpr(first + 2), first + 3,
                               core.gpr(first + 3)));
    }
    // hi and lo are read through gpr with the core's own indices, after r0-r31.
    call.reply(fmt::format(" hi={:08X} lo={:08X}", core.gpr(Core::kRegHi), core.gpr(Core::kRegLo)));
}

void guestLedger(const DebugCommands::Call& call) {
    // One reply per ledger line built from the executor's counters.
    for (const std::string& line : psx::cpu::ledgerLines(call.core.mipsrecExecutor().counters())) {
        call.reply(line);
    }
}

}  // namespace psx::debug
