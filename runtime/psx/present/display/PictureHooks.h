#pragma once

namespace psx::present {

struct PresentNote;

// What the machine around a DisplayPresenter hears of its pictures: one is
// about to be drawn (the overlay starts its frame), and a held one was shown
// (the bug report keeps its note).
class PictureHooks {
public:
    virtual ~PictureHooks() = default;

    virtual void pictureStarting() = 0;
    virtual void pictureShown(const PresentNote& note) = 0;
};

}  // namespace psx::present
