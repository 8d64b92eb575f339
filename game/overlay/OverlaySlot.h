#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "cpu/ImageIdentity.h"
#include "game/overlay/OverlayModule.h"
#include "keplin/content.h"

class Core;

namespace vlm {

// One window of guest RAM and the modules that may be loaded into it: the
// module last published there is the window's registered code image.
class OverlaySlot {
public:
    OverlaySlot(OverlayWindow window, std::vector<OverlayModule> modules);

    const OverlayWindow& window() const { return window_; }
    // Aborts for an index past the table.
    const OverlayModule& module(std::size_t index) const;
    bool active() const { return active_; }
    psx::cpu::ImageIdentity identity() const { return identity_; }

    // The first module named by the guest string at the address, when the
    // load goes to the window's base.
    std::optional<std::size_t> matchLoad(Core& core, std::uint32_t nameAddress, std::uint32_t destination) const;
    // The bytes' digest when they are the module's file; an unpinned module
    // is taken by its size, and says so once.
    std::optional<keplin::content::Sha256Digest> authenticateSource(std::size_t index,
                                                                    std::span<const std::uint8_t> bytes,
                                                                    std::string& error) const;
    // Registers the module as the window's code image when guest RAM holds
    // exactly the bytes; otherwise retires the window.
    bool publish(Core& core, std::size_t index, std::span<const std::uint8_t> bytes, std::string& error);
    // Drops the registration and the translated code of the whole window.
    void retire(Core& core);

private:
    OverlayWindow window_;
    std::vector<OverlayModule> modules_;
    psx::cpu::ImageIdentity identity_;
    bool active_ = false;
    mutable std::vector<bool> unpinnedNoted_;
};

}  // namespace vlm
