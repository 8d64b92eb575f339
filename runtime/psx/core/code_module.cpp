/*
 * Publishes guest code that has landed in main RAM as images in the core's image catalog, each
 * named by its kind and SHA-256 and keyed by a 64-bit value from that hash. publishLanding
 * activates the runtime's code-module window after a CD transfer lands inside it, unless the
 * catalog already resolves that window. publishStockReadLanding checks that a stock CdRead landing
 * fits RAM; if it does not, it requests a fault exit. Otherwise it activates the landed range,
 * provided the range lies inside the given window; an empty window allows any range.
 */
#include "psx/core/code_module.h"

#include <fmt/format.h>

#include "cpu/ImageCatalog.h"
#include "cpu/execution.h"
#include "keplin/content.h"
#include "keplin/log.h"
#include "psx/cd/StockReadLanding.h"
#include "psx/cd/log_channels.h"
#include "psx/core/Core.h"
#include "psx/core/memory_map.h"
#include "psx/game/GameRuntime.h"

namespace psx::code_module {
namespace {

constexpr std::uint32_t kKseg0 = 0x80000000;
constexpr std::string_view kUnfitLanding = "the landed range is empty or does not fit guest main RAM";

bool contains(psx::core::GuestAddressRange outer, psx::core::GuestAddressRange inner) {
    return outer.begin <= inner.begin && inner.end <= outer.end;
}

// The range is in RAM offsets and must lie within RAM; this is not checked here.
std::span<const std::uint8_t> ramBytes(const Core& core, psx::core::GuestAddressRange range) {
    return {core.ram.data() + range.begin, range.end - range.begin};
}

}  // namespace

// The value packs the first 8 hash bytes big-endian: bytes 01 02 … 08 give 0x0102030405060708.
Digest digest(std::span<const std::uint8_t> bytes) {
    const keplin::content::Sha256Digest sha = keplin::content::sha256(bytes);
    std::uint64_t value = 0;
    for (unsigned i = 0; i < 8; ++i) {
        value = value << 8 | sha[i];
    }
    return {keplin::content::sha256_hex(sha), value};
}

psx::cpu::ImageIdentity activate(Core& core, std::string_view kind, psx::core::GuestAddressRange range,
                                 const Digest& digest) {
    return core.imageCatalog().activate(fmt::format("{} SHA-256 {}", kind, digest.hex), range, digest.value);
}

void publishLanding(Core& core, psx::core::GuestAddressRange landing) {
    const psx::core::GuestAddressRange window = core.runtime.guestCodeModuleWindow();
    // Any unusable window or landing returns silently, without an image.
    if (window.empty() || window.end > Core::kRamBytes || landing.empty() || !contains(window, landing)) {
        return;
    }
    // A window the catalog already resolves is not activated again, so later landings in it add no
    // image.
    if (core.imageCatalog().resolve(window)) {
        return;
    }
    const psx::cpu::ImageIdentity identity =
        activate(core, "guest-code-module", window, digest(ramBytes(core, window)));
    // ORing kKseg0 turns RAM offsets into KSEG0 addresses for the log.
    keplin::info("code-module",
                 "activated guest code module 0x{:08X}..0x{:08X} (image {} generation {}) after a CD transfer landed "
                 "at 0x{:08X}",
                 window.begin | kKseg0, window.end | kKseg0, identity.id, identity.generation, landing.begin | kKseg0);
}

std::optional<Digest> publishStockReadLanding(Core& core, const psx::cd::StockReadLanding& landing,
                                              psx::core::GuestAddressRange window) {
    const std::uint32_t address = psx::core::physicalOf(landing.address);
    const std::uint32_t bytes = landing.bytes;
    // Compares the length against the room left rather than adding, so address + bytes cannot
    // overflow.
    if (address >= Core::kRamBytes || bytes == 0 || bytes > Core::kRamBytes - address) {
        // An unfit landing is a fault: execution is asked to exit at the current pc, and no image
        // is made.
        psx::cpu::requestExecutionExit(core, {psx::cpu::ExecutionExitReason::fault, core.pc(), 0,
                                              fmt::format("stock CdRead landing refused: {}", kUnfitLanding)});
        keplin::error(psx::cd::channel::kCd,
                      "stock CdRead landing of {} byte(s) at 0x{:08X} from LBA {} was NOT published as an image: {}",
                      bytes, landing.address, landing.lba, kUnfitLanding);
        return std::nullopt;
    }
    const psx::core::GuestAddressRange landed{address, address + bytes};
    // A landing outside a non-empty window is skipped quietly, without the error path.
    if (!window.empty() && !contains(window, landed)) {
        return std::nullopt;
    }
    Digest landedDigest = digest(ramBytes(core, landed));
    const psx::cpu::ImageIdentity identity = activate(core, "CD read", landed, landedDigest);
    keplin::debug(psx::cd::channel::kCd,
                  "stock CdRead of {} sector(s) from LBA {} published as image {} generation {}: 0x{:08X}..0x{:08X}, "
                  "SHA-256 {}",
                  landing.sectors, landing.lba, identity.id, identity.generation, landing.address,
                  landing.address + bytes, landedDigest.hex);
    return landedDigest;
}

}  // namespace psx::code_module
