/*
 * Checks a Crt0Scan and derives the boot plan from it. It refuses a scan with unresolved pieces, a
 * .bss span that is empty or misaligned, stack words outside RAM, or a heap size out of range. It
 * then sets sp and checks that every address the plan will write lies in main RAM. Each refusal
 * logs one error line and returns the default plan, whose ok is false; only an accepted plan is
 * logged at info level.
 */
#include "psx/game/Crt0Plan.h"

#include <fmt/format.h>

#include "keplin/log.h"
#include "psx/core/memory_map.h"

namespace psx::game {
namespace {

constexpr std::uint32_t kRamBytes = 0x200000;
constexpr std::uint32_t kMaxHeapBytes = 0x7FFFFF;

using psx::core::inMappedSegment;
using psx::core::physicalOf;

// The whole span [address, address + bytes) lies in the first 2 MiB of RAM.
bool inMainRam(std::uint32_t address, std::uint32_t bytes) {
    // The comparison against kRamBytes comes before the subtraction, so the subtraction cannot
    // wrap. For example, physical 0x1FFFFC with 4 bytes passes (4 <= 4), but with 8 bytes it is
    // refused.
    return inMappedSegment(address) && physicalOf(address) < kRamBytes && bytes <= kRamBytes - physicalOf(address);
}

// A stack top may also be the end of RAM, but not its start.
bool stackTopInMainRam(std::uint32_t sp) {
    // The stack grows downward, so physical 0x200000 is a valid top even though no byte lives
    // there; physical 0 would leave no room at all.
    return inMappedSegment(sp) && physicalOf(sp) != 0 && physicalOf(sp) <= kRamBytes;
}

std::string storeText(bool present, std::uint32_t address) {
    return present ? fmt::format("0x{:08X}", address) : std::string("none");
}

const char* yesNo(bool value) { return value ? "yes" : "no"; }

// The refusals the start-up's own arithmetic cannot show: every address the
// plan writes to, or reads the stack from, must lie in main RAM.
bool refusedOutsideRam(const Crt0Scan& scan, std::uint32_t sp, const char* name) {
    // The subtraction relies on planCrt0 having already checked that bssLow < bssHigh, so the
    // length cannot wrap.
    if (!inMainRam(scan.bssLow, scan.bssHigh - scan.bssLow)) {
        keplin::error(kCrt0Channel, "{}: refusing: .bss [0x{:08X}, 0x{:08X}) lies outside main RAM", name, scan.bssLow,
                      scan.bssHigh);
        return true;
    }
    if (!stackTopInMainRam(sp)) {
        keplin::error(kCrt0Channel, "{}: refusing: stack top 0x{:08X} lies outside main RAM", name, sp);
        return true;
    }
    if (scan.heapSizeStorePresent && !inMainRam(scan.heapSizeStore, 4)) {
        keplin::error(kCrt0Channel, "{}: refusing: heap-size store 0x{:08X} lies outside main RAM", name,
                      scan.heapSizeStore);
        return true;
    }
    if (scan.heapBaseStorePresent && !inMainRam(scan.heapBaseStore, 4)) {
        keplin::error(kCrt0Channel, "{}: refusing: heap-base store 0x{:08X} lies outside main RAM", name,
                      scan.heapBaseStore);
        return true;
    }
    return false;
}

}  // namespace

Crt0Plan planCrt0(const Crt0Scan& scan, unsigned stackTopWord, unsigned stackSizeWord, const char* name) {
    Crt0Plan plan;
    // Any piece the scan left unresolved refuses the whole plan; the message names every missing
    // piece.
    if (const std::string missing = scan.unresolved(); !missing.empty()) {
        keplin::error(kCrt0Channel,
                      "{}: refusing: the scan stopped on {} after {} instruction(s) ({} zero) without resolving {}",
                      name, scan.stopReason, scan.instructions, scan.zeroWords, missing);
        return plan;
    }
    // Crt0Boot clears .bss one word at a time, so both bounds must be multiples of 4 for the loop
    // to stop on bssHigh.
    if (scan.bssLow >= scan.bssHigh || scan.bssLow % 4 != 0 || scan.bssHigh % 4 != 0) {
        keplin::error(kCrt0Channel, "{}: refusing: .bss [0x{:08X}, 0x{:08X}) is not a word-aligned span", name,
                      scan.bssLow, scan.bssHigh);
        return plan;
    }
    if (!inMainRam(scan.stackTopWord, 4) || !inMainRam(scan.stackSizeWord, 4)) {
        keplin::error(kCrt0Channel,
                      "{}: refusing: the stack words mem[0x{:08X}] and mem[0x{:08X}] must lie in main RAM", name,
                      scan.stackTopWord, scan.stackSizeWord);
        return plan;
    }
    // scan.heapBase is the raw constant the code shifted; only its physical part is used below.
    const std::uint32_t heapBase = physicalOf(scan.heapBase);
    // The signed bias is added modulo 2^32, so a negative bias lowers the top.
    const std::uint32_t stackTop = stackTopWord + static_cast<std::uint32_t>(scan.stackBias);
    // Example: stackTopWord 0x001FFFF0, bias 0, stackSizeWord 0x8000 and heapBase 0x100000 give
    // 0x1FFFF0 - 0x8000 - 0x100000 = 0xF7FF0.
    const auto heapSize = static_cast<std::int32_t>(stackTop - stackSizeWord - heapBase);
    // Read as signed, a stack top below size plus base wraps to a negative heap size. That value
    // is refused here instead of passing as a huge size.
    if (heapSize < 1 || heapSize > static_cast<std::int32_t>(kMaxHeapBytes)) {
        keplin::error(kCrt0Channel,
                      "{}: refusing: heap size 0x{:X} from mem[0x{:08X}]=0x{:08X} bias {} - mem[0x{:08X}]=0x{:08X} - "
                      "0x{:08X}",
                      name, static_cast<std::uint32_t>(heapSize), scan.stackTopWord, stackTopWord, scan.stackBias,
                      scan.stackSizeWord, stackSizeWord, heapBase);
        return plan;
    }
    // sp gets bit 31 set. The address checks that follow need this final sp, so they run only
    // after it is known.
    const std::uint32_t sp = stackTop | 0x80000000;
    if (refusedOutsideRam(scan, sp, name)) {
        return plan;
    }

    plan.ok = true;
    plan.bssLow = scan.bssLow;
    plan.bssHigh = scan.bssHigh;
    plan.sp = sp;
    plan.gp = scan.gp;
    // a0 is the heap base in segment form plus 4; for example, heap base 0x100000 gives
    // 0x80100004.
    plan.a0 = heapBase + 0x80000004;
    plan.a1 = static_cast<std::uint32_t>(heapSize);
    plan.libcInit = scan.libcInit;
    plan.heapSizeStorePresent = scan.heapSizeStorePresent;
    plan.heapSizeStore = scan.heapSizeStore;
    plan.heapBaseStorePresent = scan.heapBaseStorePresent;
    plan.heapBaseStore = scan.heapBaseStore;
    plan.heapBase = heapBase;
    keplin::info(kCrt0Channel,
                 "{}: bss [0x{:08X},0x{:08X}) | sp=fp=0x{:08X} (mem[0x{:08X}]=0x{:08X} bias {}) | gp=0x{:08X} | "
                 "libcInit 0x{:08X}(a0=0x{:08X}, a1=0x{:X}; InitHeap thunk {}, a1 live {}) | heap-size store {} | "
                 "heap-base store {}",
                 name, plan.bssLow, plan.bssHigh, plan.sp, scan.stackTopWord, stackTopWord, scan.stackBias, plan.gp,
                 plan.libcInit, plan.a0, plan.a1, yesNo(scan.initHeapThunk), yesNo(scan.a1Live),
                 storeText(plan.heapSizeStorePresent, plan.heapSizeStore),
                 storeText(plan.heapBaseStorePresent, plan.heapBaseStore));
    return plan;
}

}  // namespace psx::game
