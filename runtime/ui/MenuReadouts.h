#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "ui/Component.h"

namespace psx::ui {

class MenuHost;

// The menu's live texts: the video sizes, the reply of the last debug
// command sent from the menu, and the title's debug readouts. Rewritten
// every displayed frame while the menu is shown; unchanged texts cost
// nothing.
class MenuReadouts : public Component {
public:
    MenuReadouts(uidoc::Element* element, MenuHost* host);

    void update() override;
    void set_status(const std::string& text);

    // The bound readouts: video, status and each title readout found.
    std::int32_t count() const { return count_; }

private:
    MenuHost* host_;
    uidoc::Element* video_ = nullptr;
    uidoc::Element* status_ = nullptr;
    std::vector<std::pair<uidoc::Element*, std::size_t>> title_readouts_;
    std::int32_t count_ = 0;
};

}  // namespace psx::ui
