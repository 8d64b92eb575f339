/*
 * Exercises the catalog of loaded code images. Each activation gets a fresh identity of id and
 * generation. Addresses resolve to the newest image covering them in any memory segment, and
 * ranges can be subtracted from images or taken over by a new load. Every change to the active set
 * bumps the catalog's revision and the DispatchEpoch it was built with. Images deactivated
 * explicitly stay describable, while images emptied by a load over them leave the catalog.
 */
#include <gtest/gtest.h>

#include <stdexcept>

#include "cpu/DispatchEpoch.h"
#include "cpu/ImageCatalog.h"

namespace {

using namespace psx::cpu;

TEST(ImageCatalog, EveryActivationGetsItsOwnIdentity) {
    DispatchEpoch epoch;
    ImageCatalog catalog(epoch);
    const ImageIdentity first = catalog.activate("boot", {0x10000, 0x20000}, 7);
    // Identities count up from 1 and are not reused: reactivating the same name, range and content
    // after deactivation yields {3, 3}, not the old {1, 1}.
    EXPECT_EQ(first, (ImageIdentity{1, 1}));
    EXPECT_EQ(catalog.activate("overlay", {0x80000, 0x90000}, 8), (ImageIdentity{2, 2}));
    EXPECT_TRUE(catalog.deactivate(first));
    // A second deactivation of the same identity reports false.
    EXPECT_FALSE(catalog.deactivate(first));
    EXPECT_EQ(catalog.activate("boot", {0x10000, 0x20000}, 7), (ImageIdentity{3, 3}));
    EXPECT_EQ(catalog.describe(first)->name, "boot");
    EXPECT_EQ(catalog.activeCount(), 2u);
    // Three activations and one deactivation make four changes: the revision reads 4, and the
    // epoch, expected to start at 1, reads 5.
    EXPECT_EQ(epoch.value(), 1u + 4u);
    EXPECT_EQ(catalog.revision(), 4u);
}

TEST(ImageCatalog, ResolvesTheNewestImageInAnySegment) {
    DispatchEpoch epoch;
    ImageCatalog catalog(epoch);
    catalog.activate("boot", {0x10000, 0x20000}, 1);
    const ImageIdentity overlay = catalog.activate("overlay", {0x18000, 0x19000}, 2);
    // The overlay lies inside boot and is newer, so it wins. The same physical offset 0x18004
    // resolves alike through the 0x00, 0x80 and 0xA0 segments.
    EXPECT_EQ(catalog.resolve(0x80018004u), overlay);
    EXPECT_EQ(catalog.resolve(0x00018004u), overlay);
    EXPECT_EQ(catalog.resolve(0xA0018004u), overlay);
    EXPECT_EQ(catalog.resolve(0x80010000u)->id, 1u);
    // Range ends are exclusive: 0x20000 is the first address past boot.
    EXPECT_FALSE(catalog.resolve(0x80020000u));

    // A range resolves only if it lies wholly inside one image; an inverted range resolves to
    // nothing.
    EXPECT_EQ(catalog.resolve(psx::core::GuestAddressRange{0x18000, 0x18100}), overlay);
    EXPECT_FALSE(catalog.resolve(psx::core::GuestAddressRange{0x18F00, 0x19100}));  // straddles the overlay's end
    EXPECT_FALSE(catalog.resolve(psx::core::GuestAddressRange{0x18100, 0x18000}));
}

TEST(ImageCatalog, SubtractingRangesSplitsAndRetires) {
    DispatchEpoch epoch;
    ImageCatalog catalog(epoch);
    const ImageIdentity image = catalog.activate("boot", {0x10000, 0x20000}, 1);
    // Cutting a hole in the middle splits one range into two, and the call returns the count of
    // ranges left.
    EXPECT_EQ(catalog.subtractRange(image, {0x14000, 0x15000}), 2u);
    EXPECT_EQ(catalog.describe(image)->ranges,
              (std::vector<psx::core::GuestAddressRange>{{0x10000, 0x14000}, {0x15000, 0x20000}}));
    EXPECT_FALSE(catalog.resolve(0x80014800u));
    // Subtracting a range that covers every remaining byte leaves zero ranges and retires the
    // image, so none stay active.
    EXPECT_EQ(catalog.subtractRange(image, {0x0, 0x1FFFFFFF}), 0u);
    EXPECT_EQ(catalog.activeCount(), 0u);
    // The test expects a range ending at 0x20000004 to be rejected with std::invalid_argument.
    EXPECT_THROW(catalog.subtractRange(image, {0x10, 0x20000004u}), std::invalid_argument);
}

TEST(ImageCatalog, AnImageLoadedOverOthersTakesTheirRangeAndDropsTheEmptied) {
    DispatchEpoch epoch;
    ImageCatalog catalog(epoch);
    const ImageIdentity boot = catalog.activate("boot", {0x10000, 0x40000}, 1);
    const ImageIdentity overlay = catalog.activate("overlay", {0x20000, 0x30000}, 2);
    const ImageIdentity retired = catalog.activate("retired", {0x50000, 0x60000}, 3);
    catalog.deactivate(retired);

    // activateOver cuts the new range out of every active image it overlaps. Boot keeps the pieces
    // on either side, and the fully covered overlay is dropped.
    ImageIdentity exe = catalog.activateOver("exe", {0x18000, 0x30000}, 4);
    EXPECT_EQ(catalog.describe(boot)->ranges,
              (std::vector<psx::core::GuestAddressRange>{{0x10000, 0x18000}, {0x30000, 0x40000}}));
    EXPECT_FALSE(catalog.describe(overlay)) << "an image left with no range leaves the catalog";
    EXPECT_EQ(catalog.describe(retired)->name, "retired") << "an image the load does not touch stays";
    EXPECT_EQ(catalog.resolve(0x80020000u), exe);
    EXPECT_EQ(catalog.resolve(0x80030000u), boot);

    // Each load over the previous exe drops it, so a thousand reloads still leave only boot and
    // the newest exe active.
    for (int load = 0; load < 1000; ++load) {
        const ImageIdentity previous = exe;
        exe = catalog.activateOver("exe", {0x18000, 0x30000}, 4);
        EXPECT_FALSE(catalog.describe(previous));
    }
    EXPECT_EQ(catalog.activeCount(), 2u);
    EXPECT_EQ(catalog.activeResidencies().back().ranges,
              (std::vector<psx::core::GuestAddressRange>{{0x18000, 0x30000}}));
}

TEST(ImageCatalog, AdoptKeepsTheMatchingPrefixAndRenewsTheRest) {
    DispatchEpoch epoch;
    ImageCatalog catalog(epoch);
    const ImageIdentity boot = catalog.activate("boot", {0x10000, 0x20000}, 1);
    const ImageIdentity overlay = catalog.activate("overlay", {0x80000, 0x90000}, 2);
    const ImageIdentity extra = catalog.activate("extra", {0xA0000, 0xB0000}, 3);

    const std::vector<ImageDescription> same = catalog.activeResidencies();
    const std::uint64_t revision = catalog.revision();
    // Adopting the list that is already active keeps every identity and costs one revision.
    catalog.adopt(same);
    EXPECT_EQ(catalog.revision(), revision + 1);
    EXPECT_EQ(catalog.resolve(0x80090000u - 4), overlay);
    EXPECT_EQ(catalog.resolve(0x800A0000u), extra);

    std::vector<ImageDescription> changed = same;
    changed[1].content = 99;
    // Once entry 1 differs, the entries before it keep their identities and every entry from there
    // on gets a new one, even extra, whose description did not change.
    catalog.adopt(changed);
    EXPECT_EQ(catalog.resolve(0x80010000u), boot);
    EXPECT_EQ(catalog.resolve(0x80080000u), (ImageIdentity{4, 4}));
    EXPECT_EQ(catalog.resolve(0x800A0000u), (ImageIdentity{5, 5}));
    EXPECT_EQ(catalog.activeResidencies(), changed);
}

}  // namespace
