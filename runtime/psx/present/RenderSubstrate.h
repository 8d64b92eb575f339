#pragma once

#include <cstdint>

#include "psx/debug/OtAttr.h"
#include "psx/present/RenderPath.h"
#include "psx/present/record/DepthTest.h"

namespace psx::present {

// The machine's render-side state: render mode, ordering-table attribution,
// picture announcement, depth test and the head of the most recent GPU
// linked-list DMA. The presentation issues fill it in.
struct RenderSubstrate {
    // The native picture the log last announced; all zero before the first.
    struct AnnouncedPicture {
        std::uint8_t aspect = 0;
        std::int32_t nativeWidth = 0;
        std::int32_t renderWidth = 0;

        friend constexpr bool operator==(const AnnouncedPicture&, const AnnouncedPicture&) = default;
    };

    OtAttr otAttr;
    std::uint32_t lastListHead = 0;  // RAM offset
    psx::present::RenderPath renderPath = psx::present::RenderPath::record;
    AnnouncedPicture announcedPicture;
    // The models the title's overrides mark for depth-tested drawing; read
    // by the record presentation while the depth setting is on.
    psx::present::DepthTest depthTest;
};

}  // namespace psx::present
