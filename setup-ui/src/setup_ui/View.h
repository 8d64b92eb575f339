#pragma once

#include <SDL3/SDL.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace setup_ui {

class Session;

struct ViewOptions {
    std::string title = "Setup";  // the window's title
    int width = 960;              // at least kMinimumWidth
    int height = 540;             // at least kMinimumHeight
    bool resizable = true;
    std::string font_path;        // empty: the first of the host's usual fonts that opens
    float display_scale = 0;      // 0 or less follows the window's display
    SDL_Surface* icon = nullptr;  // the window's icon, or none
    bool offscreen = false;       // draw into a surface and make no window
};

// What the screen asks of the product.
enum class Request : std::uint8_t {
    browse,  // choose files
    start,   // go on with the accepted or complete selection
    close,   // the player wants to leave
};

// Shows a Session as a small document in a window of its own (or
// offscreen), turns clicks and keys into requests, and follows the session
// every frame. A path typed or pasted into its field (and used with Return
// or the field's button) goes to the session as a chosen file would: that
// way needs no file chooser. It owns the document layer and SDL video while
// it is open, so one view is open at a time; main thread only. The product drives it:
// open, then per turn poll, its own handling and frame, until running turns
// false or the product is done; then close.
class View {
public:
    static constexpr int kMinimumWidth = 320;
    static constexpr int kMinimumHeight = 240;

    // The session must outlive the view.
    View(Session& session, ViewOptions options);
    ~View();
    View(const View&) = delete;
    View& operator=(const View&) = delete;

    // False with last_error() set; whatever was made is released again.
    bool open();
    // Releases what open made, in reverse; safe to call again.
    void close();
    bool running() const;
    // The pending requests, oldest first; the queue is left empty.
    std::vector<Request> poll();
    // One frame: events, the session's state on screen, a draw; nothing unless running.
    void frame();
    // Ends the screen; the window stays until close.
    void finish();
    // Shows the notice in the status line until the next choice is taken,
    // and puts the caret in the path field: the product's answer when it
    // cannot open a file chooser.
    void ask_for_path(std::string notice);
    // Hands the path to the session as the player's choice, as a typed one
    // is: what the session cannot take is said in the status line, with the
    // path, since nothing else on the screen would change.
    void choose(const std::filesystem::path& path);
    const std::string& last_error() const;
    // Draws the screen once without presenting it and reads it back as
    // packed ARGB8888 rows; false with nothing when that fails.
    bool capture(std::vector<std::uint32_t>& pixels, int& width, int& height);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace setup_ui
