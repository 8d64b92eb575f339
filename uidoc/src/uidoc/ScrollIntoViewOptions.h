#pragma once

namespace uidoc {

enum class ScrollAlignment {
    Start,
    Center,
    End,
    Nearest,
};

enum class ScrollBehavior {
    Instant,
    Smooth,
};

enum class ScrollParentage {
    All,
    Closest,
};

// How Element::ScrollIntoView moves its scrolling ancestors. Smooth
// scrolling is taken as instant: the layer has no animations.
struct ScrollIntoViewOptions {
    ScrollAlignment vertical = ScrollAlignment::Start;
    ScrollAlignment horizontal = ScrollAlignment::Nearest;
    ScrollBehavior behavior = ScrollBehavior::Instant;
    ScrollParentage parentage = ScrollParentage::All;
};

}  // namespace uidoc
