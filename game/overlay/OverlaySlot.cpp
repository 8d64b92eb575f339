/*
 * Holds one overlay window's module table and the catalog registration of its resident module. A
 * load is matched by name, and the disc bytes are authenticated by size and, when pinned, by
 * SHA-256. Publish then compares those bytes with guest RAM and registers the module's range with
 * a content value taken from the digest. Publish retires before it registers, so a slot holds at
 * most one active identity.
 */
#include "game/overlay/OverlaySlot.h"

#include <algorithm>

#include "cpu/ImageCatalog.h"
#include "game/execution/guest_calls.h"
#include "game/runtime/log_channels.h"
#include "keplin/fatal.h"
#include "psx/core/Core.h"
#include "psx/core/memory_map.h"

namespace vlm {
namespace {

bool sameName(std::string_view guest, std::string_view name) {
    // Only A to Z are folded, so "LEVEL01\LEVEL.BIN" matches "level01\level.bin", while every
    // other byte must be equal.
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    return guest.size() == name.size() &&
           std::equal(guest.begin(), guest.end(), name.begin(), [&](char a, char b) { return lower(a) == lower(b); });
}

// The catalog's content value: the digest's first eight bytes, big-endian.
std::uint64_t contentOf(const keplin::content::Sha256Digest& digest) {
    // Example: a digest starting 01 02 03 04 05 06 07 08 gives 0x0102030405060708.
    std::uint64_t content = 0;
    for (std::size_t i = 0; i < 8; ++i) {
        content = content << 8 | digest[i];
    }
    return content;
}

}  // namespace

OverlaySlot::OverlaySlot(OverlayWindow window, std::vector<OverlayModule> modules)
    : window_(window), modules_(std::move(modules)), unpinnedNoted_(modules_.size(), false) {}

const OverlayModule& OverlaySlot::module(std::size_t index) const {
    if (index >= modules_.size()) {
        keplin::fatal(channel::kOverlay, "module {} asked of the slot at 0x{:08X}, which holds {}", index, window_.base,
                      modules_.size());
    }
    return modules_[index];
}

std::optional<std::size_t> OverlaySlot::matchLoad(Core& core, std::uint32_t nameAddress,
                                                  std::uint32_t destination) const {
    // A zero name address or a load to another destination never matches.
    if (nameAddress == 0 || destination != window_.base) {
        return std::nullopt;
    }
    const std::string name = guestPath(core, nameAddress);
    for (std::size_t i = 0; i < modules_.size(); ++i) {
        if (sameName(name, modules_[i].guestName)) {
            return i;
        }
    }
    return std::nullopt;
}

std::optional<keplin::content::Sha256Digest> OverlaySlot::authenticateSource(std::size_t index,
                                                                             std::span<const std::uint8_t> bytes,
                                                                             std::string& error) const {
    const OverlayModule& expected = module(index);
    // The size check comes before hashing, so a wrong-length file is refused without computing a
    // digest.
    if (bytes.size() != expected.size) {
        error = fmt::format("disc file length differs from the measured {} module", expected.hostPath);
        return std::nullopt;
    }
    const keplin::content::Sha256Digest digest = keplin::content::sha256(bytes);
    if (expected.sha256.empty()) {
        // The flag vector is mutable, so this const check can still record that the note was
        // given.
        if (!unpinnedNoted_[index]) {
            unpinnedNoted_[index] = true;
            keplin::debug(channel::kOverlay,
                          "{} disc digest is not pinned: it is checked by its size and the guest copy only",
                          expected.hostPath);
        }
    } else if (keplin::content::sha256_hex(digest) != expected.sha256) {
        error = fmt::format("disc file SHA-256 differs from the authenticated retail {} module", expected.hostPath);
        return std::nullopt;
    }
    error.clear();
    return digest;
}

bool OverlaySlot::publish(Core& core, std::size_t index, std::span<const std::uint8_t> bytes, std::string& error) {
    const std::optional<keplin::content::Sha256Digest> digest = authenticateSource(index, bytes, error);
    if (!digest) {
        return false;
    }
    const OverlayModule& expected = module(index);
    // A module larger than its window is refused before guest RAM is read.
    if (window_.size < expected.size) {
        error = fmt::format("{} does not fit the {}-byte slot window", expected.hostPath, window_.size);
        return false;
    }
    // The first differing byte retires the window, so no registration outlives a mismatching copy,
    // and the error names that offset.
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (core.mem_r8(window_.base + static_cast<std::uint32_t>(i)) != bytes[i]) {
            retire(core);
            error = fmt::format("transferred {} bytes differ from the disc image at offset {}", expected.hostPath, i);
            return false;
        }
    }
    // Retiring first drops any earlier module's identity and reports the window as rewritten
    // before the new image is registered over it.
    retire(core);
    // The registered range is physical and covers only the module's size, not the whole window.
    const std::uint32_t begin = psx::core::physicalOf(window_.base);
    identity_ = core.imageCatalog().activate(
        expected.hostPath, {begin, begin + static_cast<std::uint32_t>(expected.size)}, contentOf(*digest));
    active_ = true;
    error.clear();
    return true;
}

void OverlaySlot::retire(Core& core) {
    if (active_) {
        core.imageCatalog().deactivate(identity_);
        active_ = false;
    }
    const std::uint32_t begin = psx::core::physicalOf(window_.base);
    // The whole window is reported even when nothing was active, so a retire after a non-module
    // load still covers the overwritten bytes.
    psx::cpu::notifyExecutableWrite(core, {begin, begin + window_.size}, psx::cpu::ExecutableWriteSource::module_load);
}

}  // namespace vlm
