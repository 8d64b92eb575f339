#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "cpu/ImageIdentity.h"
#include "psx/core/ExecutableWriteSource.h"
#include "psx/core/GuestAddressRange.h"

class Core;

namespace psx::cpu {

class DispatchEpoch;

// Which named code images are resident where, each activation with its own
// identity, so that overrides, resumable calls and diagnostics can tell which
// image a guest address belongs to and whether it is still the same
// activation. Every change expires the dispatcher's classifications through
// the dispatch epoch.
class ImageCatalog {
public:
    struct Entry {
        std::string name;
        std::vector<psx::core::GuestAddressRange> ranges;
        std::uint64_t content = 0;
        ImageIdentity identity;
        bool active = false;
    };

    explicit ImageCatalog(DispatchEpoch& epoch) : epoch_(epoch) {}

    ImageIdentity activate(std::string_view name, psx::core::GuestAddressRange range, unsigned long content);
    // As activate, for an image loaded over whatever was there: older images
    // lose the range, and those left with none leave the catalog, so loading
    // one executable again and again keeps one image, not one per load.
    ImageIdentity activateOver(std::string_view name, psx::core::GuestAddressRange range, unsigned long content);
    bool deactivate(ImageIdentity identity);
    // Throws std::invalid_argument for a range that is not a valid physical one.
    std::size_t subtractRange(ImageIdentity identity, psx::core::GuestAddressRange range);

    // The newest active image holding the address (any segment).
    std::optional<ImageIdentity> resolve(unsigned pc) const;
    // The newest active image one of whose ranges holds the whole range.
    std::optional<ImageIdentity> resolve(psx::core::GuestAddressRange range) const;

    std::size_t activeCount() const;
    std::vector<ImageDescription> activeResidencies() const;
    // Keeps the leading images that match the list, retires the rest and
    // activates what remains of the list with fresh identities.
    void adopt(std::span<const ImageDescription> descriptions);
    std::optional<ImageDescription> describe(ImageIdentity identity) const;
    std::uint64_t revision() const { return revision_; }

private:
    ImageIdentity nextIdentity();
    void changed();

    DispatchEpoch& epoch_;
    std::vector<Entry> entries_;
    std::uint64_t nextId_ = 1;
    std::uint64_t nextGeneration_ = 1;
    std::uint64_t revision_ = 0;
};

// Revokes translated code over a range some writer has just stored to,
// clipped to the 512 MiB physical window and wrapped past its top.
void notifyExecutableWrite(Core& core, psx::core::GuestAddressRange range, ExecutableWriteSource source);

}  // namespace psx::cpu
