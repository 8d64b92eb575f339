#pragma once

#include <chrono>
#include <string>

namespace uidoc {
class Context;
class Element;
class ElementDocument;
}  // namespace uidoc

namespace psx::ui {

// What the overlay tells the player over the picture outside the menu: a
// mark at the top while the game is paused, and a short notice at the foot
// (where a bug report was saved, or why none was started) that goes after
// a few seconds. A document of its own in the overlay's context, beneath
// the menu and the report form, drawn only while it shows something. Main
// thread only.
class OverlayStatus {
public:
    using Clock = std::chrono::steady_clock;

    static constexpr std::chrono::seconds kNoticeShown{6};
    static constexpr const char* kPausedText = "Paused — press P to resume";

    // Loads the document into the context; nothing shows until asked.
    explicit OverlayStatus(uidoc::Context& context);
    ~OverlayStatus();
    OverlayStatus(const OverlayStatus&) = delete;
    OverlayStatus& operator=(const OverlayStatus&) = delete;

    void setPaused(bool paused);
    // Shows the text at the foot from now until kNoticeShown has passed.
    void showNotice(const std::string& text, Clock::time_point now);
    // Takes a notice down once its time is over.
    void update(Clock::time_point now);
    // The mark or a notice is on screen.
    bool shown() const;

    uidoc::ElementDocument* document() const { return document_; }

private:
    void showElement(uidoc::Element* element, bool shown);
    void followElements();

    uidoc::Context& context_;
    uidoc::ElementDocument* document_ = nullptr;
    uidoc::Element* paused_ = nullptr;
    uidoc::Element* notice_ = nullptr;
    bool pausedShown_ = false;
    bool noticeShown_ = false;
    Clock::time_point noticeEnds_{};
};

}  // namespace psx::ui
