// The setup view in a window on the test's private X server.
#include <SDL3/SDL.h>
#include <gtest/gtest.h>

#include "setup_ui/Session.h"
#include "setup_ui/View.h"

namespace {

// The window is made smaller than asked when the display cannot hold it.
TEST(SetupWindow, AWindowLargerThanTheDisplayShrinksToItsUsableBounds) {
    setup_ui::Config config;
    config.files = {{"disc", "", "Game disc"}};
    setup_ui::Session session(config, {}, {});
    setup_ui::ViewOptions options;
    options.width = 4000;
    options.height = 3000;
    options.font_path = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
    setup_ui::View view(session, options);
    ASSERT_TRUE(view.open()) << view.last_error();
    view.frame();
    SDL_Rect usable{};
    ASSERT_TRUE(SDL_GetDisplayUsableBounds(SDL_GetPrimaryDisplay(), &usable)) << SDL_GetError();
    std::vector<std::uint32_t> pixels;
    int width = 0;
    int height = 0;
    ASSERT_TRUE(view.capture(pixels, width, height));
    EXPECT_LE(width, usable.w);
    EXPECT_LE(height, usable.h);
    EXPECT_GT(width, 960) << "shrunk to the display, not to the default";
}

}  // namespace
