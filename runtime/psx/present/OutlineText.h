#pragma once

#include "psx/present/OutlineAtlas.h"

namespace psx::present {

// The title's outline text as the record renderer samples it. Until glyph
// fields are generated there is no atlas, and bitmap glyphs are drawn as
// the guest drew them.
class OutlineText {
public:
    // The atlas of landed glyph fields; null while none has landed.
    const OutlineAtlas* atlas() const { return nullptr; }
};

}  // namespace psx::present
