#pragma once

#include <functional>

namespace psx::present {

// Where a Game hosted in a picker pane hands its pictures: `rebuild` runs
// after a picture was built into the present image (the picker composes its
// panes again), `show` when that picture is due on screen.
struct PaneHost {
    std::function<void()> rebuild;
    std::function<void()> show;

    // Pane pictures flow only while both are set.
    bool complete() const { return rebuild && show; }
};

}  // namespace psx::present
