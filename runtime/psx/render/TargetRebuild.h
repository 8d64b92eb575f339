#pragma once

namespace psx::render {

// Making the picture's render targets again (for a new internal resolution,
// a widescreen canvas of a new view, or the present image of a resized
// window or pane) and drawing the first picture on them can take the GPU,
// a software one above all, longer than the frame watchdog's timeout. That
// wait is no hang: from the first target made until the picture drawn on
// the new targets has been shown, the watchdog rests. A field that shows
// nothing still ends the rest when the next field begins.
class TargetRebuild {
public:
    // A render target of the picture is about to be made.
    void begin();
    // A picture has been shown: the targets made before it are in use.
    void end();

private:
    bool underway_ = false;
};

}  // namespace psx::render
