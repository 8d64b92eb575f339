#pragma once

class Core;

namespace psx::present {

// Builds and shows the machine's pictures. The frame presentation issue fills
// it in; until then nothing is ever scheduled, so nothing falls due.
class DisplayPresenter {
public:
    explicit DisplayPresenter(Core& core) : core_(core) {}

    // Shows a scheduled picture whose steady-clock time has come.
    void showIfDue() {}

private:
    Core& core_;
};

}  // namespace psx::present
