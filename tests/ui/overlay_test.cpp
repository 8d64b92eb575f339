// The overlay library, its GPU render interface and the overlay itself on
// the render device under Xvfb (lavapipe), with events pushed into SDL's
// queue and drained by host input as in a run.
#include <gtest/gtest.h>

#include <SDL3/SDL.h>
#include <SDL3_image/SDL_image.h>

#include <array>
#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "bug_report/Draft.h"
#include "config/knob_testing.h"
#include "psx/game/Game.h"
#include "psx/render/RenderDevice.h"
#include "support/files.h"
#include "support/log_capture.h"
#include "support/null_runtime.h"
#include "ui/AssetSet.h"
#include "ui/RmlOverlay.h"
#include "ui/RmlRenderInterfaceGpu.h"
#include "ui/RmlUiLibrary.h"
#include "uidoc/Context.h"
#include "uidoc/Core.h"
#include "uidoc/Debugger.h"

namespace {

using knobtesting::RuntimeValue;
using psx::render::RenderDevice;
using testsupport::anyLineContains;
using testsupport::linesStartingWith;
using Rgb = std::array<std::uint8_t, 3>;

void pushKey(SDL_Scancode scancode, SDL_Keycode key, bool repeat = false) {
    SDL_Event event{};
    event.type = SDL_EVENT_KEY_DOWN;
    event.key.scancode = scancode;
    event.key.key = key;
    event.key.down = true;
    event.key.repeat = repeat;
    ASSERT_TRUE(SDL_PushEvent(&event)) << SDL_GetError();
    // The key-up reuses the same event, so its scancode and keycode match the press. Its repeat
    // flag is cleared, so only the press can be marked as an auto-repeat.
    event.type = SDL_EVENT_KEY_UP;
    event.key.down = false;
    event.key.repeat = false;
    ASSERT_TRUE(SDL_PushEvent(&event)) << SDL_GetError();
}

// Queues only a button-down with no matching button-up, so a test sees exactly one press per call.
// The pad id is left at zero.
void pushPadButton(SDL_GamepadButton pressed) {
    SDL_Event event{};
    event.type = SDL_EVENT_GAMEPAD_BUTTON_DOWN;
    event.gbutton.button = static_cast<Uint8>(pressed);
    event.gbutton.down = true;
    ASSERT_TRUE(SDL_PushEvent(&event)) << SDL_GetError();
}

// Queues a move to (x, y) before the press so the pointer is already over the target when the
// button goes down. The release follows at the same point, so press and release land on one
// element.
void pushClick(float x, float y) {
    SDL_Event event{};
    event.type = SDL_EVENT_MOUSE_MOTION;
    event.motion.x = x;
    event.motion.y = y;
    ASSERT_TRUE(SDL_PushEvent(&event));
    // Clears the union so no motion field carries over into the button event.
    event = {};
    event.type = SDL_EVENT_MOUSE_BUTTON_DOWN;
    event.button.button = SDL_BUTTON_LEFT;
    event.button.down = true;
    event.button.x = x;
    event.button.y = y;
    ASSERT_TRUE(SDL_PushEvent(&event));
    event.type = SDL_EVENT_MOUSE_BUTTON_UP;
    event.button.down = false;
    ASSERT_TRUE(SDL_PushEvent(&event));
}

// A machine with its own render device, brought up with its overlay over
// the build's asset directory; the lines of the bring-up are kept.
class OverlayTest : public ::testing::Test {
protected:
    // The bring-up runs inside captureLines so its log lines are kept in upLines for the tests to
    // search. The assertion stops a test early rather than letting it run on a device that failed
    // to come up.
    void SetUp() override {
        game = testsupport::makeGame();
        upLines = testsupport::captureLines("", [&] { game->render().bringUp(); });
        ASSERT_TRUE(game->device.isUp());
    }

    RmlOverlay& overlay() { return game->overlay; }
    // The library belongs to the render device, not to the overlay, so extra RmlOverlay instances
    // in the tests can be initialised against the same one.
    psx::ui::RmlUiLibrary& library() { return *game->device.overlayLibrary(); }
    // Passes everything queued by the push helpers through the game's host input, the same path a
    // run uses to reach the overlay.
    void drain() { game->input.drainEvents(); }

    std::unique_ptr<Game> game;
    std::vector<std::string> upLines;
};

TEST_F(OverlayTest, ComesUpWithItsFontsAndMenuAndNamesEachContextApart) {
    psx::ui::AssetSet assets;
    assets.open();
    // An AssetSet opened here resolves the same directory the bring-up used, so the expected line
    // need not hard-code a path.
    EXPECT_TRUE(anyLineContains(upLines, "[rmlui] assets: 4 of 4 found in " + assets.directory()));
    EXPECT_EQ(library().fontsLoaded(), 4);
    // The row count is read from the live menu, so adding or removing menu rows does not break
    // this expectation.
    const std::string up = "[rmlui] overlay up (sink 960x720, 4/4 fonts, 4 tabs / " +
                           std::to_string(overlay().menu()->row_count()) + " rows, ESC to toggle)";
    EXPECT_TRUE(anyLineContains(upLines, up)) << up;
    EXPECT_TRUE(linesStartingWith(upLines, "[rmlui:error]").empty());
    EXPECT_EQ(overlay().context()->GetName(), "orvanta_menu#1");

    // Two more overlays initialised on the same library take the next numbers in order. Because
    // the names differ, the contexts can be looked up apart.
    RmlOverlay second;
    RmlOverlay third;
    testsupport::captureLines("", [&] {
        second.init(library(), {640, 480});
        third.init(library(), {640, 480});
    });
    EXPECT_EQ(second.context()->GetName(), "orvanta_menu#2");
    EXPECT_EQ(third.context()->GetName(), "orvanta_menu#3");

    RmlOverlay degenerate;
    // A 0x0 sink is accepted with a warning, and the context is then expected to be 1x1 rather
    // than zero-sized.
    const std::vector<std::string> lines = testsupport::captureLines("", [&] { degenerate.init(library(), {0, 0}); });
    EXPECT_TRUE(anyLineContains(
        lines, "[rmlui:warn] init got a degenerate sink 0x0; the menu will be laid out for it as given"));
    EXPECT_EQ(degenerate.context()->GetDimensions(), (uidoc::Vector2i{1, 1}));
    degenerate.shutdown();
    EXPECT_FALSE(degenerate.initialised());
    // Shutdown has to unregister the context: the degenerate overlay was the fourth init, and its
    // name can no longer be found afterwards.
    EXPECT_EQ(uidoc::GetContext("orvanta_menu#4"), nullptr);
}

TEST_F(OverlayTest, EscapeTogglesOnceWhileHeldAndAHiddenMenuTakesNothing) {
    // Zeroed as a baseline. Anything activated by the Return or the click on the hidden menu would
    // show up as a change here.
    game->mods.aspect = 0;
    pushKey(SDL_SCANCODE_RETURN, SDLK_RETURN);
    pushClick(480, 200);
    drain();
    EXPECT_FALSE(overlay().visible());
    EXPECT_FALSE(overlay().holdsInput());
    EXPECT_EQ(game->mods.aspect, 0) << "nothing was activated";

    pushKey(SDL_SCANCODE_ESCAPE, SDLK_ESCAPE);
    // These four presses are one fresh press followed by three auto-repeats. Only the fresh one
    // toggles, so the menu ends up shown. If each press toggled, four toggles would leave it
    // hidden.
    for (int i = 0; i < 3; ++i) {
        pushKey(SDL_SCANCODE_ESCAPE, SDLK_ESCAPE, true);
    }
    drain();
    EXPECT_TRUE(overlay().visible());
    EXPECT_TRUE(overlay().holdsInput());
    // The shown menu holds input but does not ask for text entry.
    EXPECT_FALSE(overlay().typingText());

    // A lone Guide press is enough to toggle the menu off again.
    pushPadButton(SDL_GAMEPAD_BUTTON_GUIDE);
    drain();
    EXPECT_FALSE(overlay().visible()) << "the guide button toggles too";
}

TEST_F(OverlayTest, TheShownMenuTakesArrowKeysByKeycodeAndPadButtonsByTheirBit) {
    // Shown directly instead of through Escape, so no toggle keys are left in the queue.
    overlay().setVisible(true);
    psx::ui::MenuDocument& menu = *overlay().menu();
    const psx::ui::MenuRow* first = menu.focused_row();
    ASSERT_NE(first, nullptr);
    pushKey(SDL_SCANCODE_DOWN, SDLK_DOWN);
    drain();
    const psx::ui::MenuRow* second = menu.focused_row();
    EXPECT_NE(second, first);
    // The pad's D-pad down moves focus one more row. From the second row it reaches a third row
    // distinct from the second.
    pushPadButton(SDL_GAMEPAD_BUTTON_DPAD_DOWN);
    drain();
    EXPECT_NE(menu.focused_row(), second);
    // W is pressed twice and moves up two rows, from the third row back to the first.
    pushKey(SDL_SCANCODE_W, SDLK_W);
    pushKey(SDL_SCANCODE_W, SDLK_W);
    drain();
    EXPECT_EQ(menu.focused_row(), first) << "W is the game's up";

    // The circle mapping closes the menu rather than moving focus.
    pushKey(SDL_SCANCODE_L, SDLK_L);
    drain();
    EXPECT_FALSE(overlay().visible()) << "L is the game's circle";
}

TEST_F(OverlayTest, F1TogglesTheInspectorExceptWhileTheReportFormIsOpen) {
    EXPECT_FALSE(uidoc::Debugger::IsVisible());
    pushKey(SDL_SCANCODE_F1, SDLK_F1);
    drain();
    EXPECT_TRUE(uidoc::Debugger::IsVisible());

    // A second context receives one F1 key-down directly through event(), bypassing SDL's queue.
    // The inspector, open on the game's context, is expected to end up hidden.
    RmlOverlay other;
    testsupport::captureLines("", [&] { other.init(library(), {640, 480}); });
    SDL_Event f1{};
    f1.type = SDL_EVENT_KEY_DOWN;
    f1.key.scancode = SDL_SCANCODE_F1;
    f1.key.key = SDLK_F1;
    other.event(&f1);
    EXPECT_FALSE(uidoc::Debugger::IsVisible()) << "moved to the other context and flipped";
    other.shutdown();

    // The draft lives in a scratch directory and is stamped with the current time truncated to
    // microseconds.
    testsupport::ScratchDirectory reports("overlay-reports");
    std::string error;
    std::optional<bug_report::Draft> draft = bug_report::Draft::open(
        reports.path(), "test",
        std::chrono::time_point_cast<std::chrono::microseconds>(std::chrono::system_clock::now()), error);
    ASSERT_TRUE(draft) << error;
    overlay().setVisible(true);
    // Opening the form hides the menu but still holds input, and switches the overlay to text
    // entry.
    bug_report::Form* form = overlay().showBugReport(*draft);
    ASSERT_NE(form, nullptr);
    EXPECT_TRUE(form->loaded());
    EXPECT_FALSE(overlay().visible()) << "the form hides the menu";
    EXPECT_TRUE(overlay().holdsInput());
    EXPECT_TRUE(overlay().typingText());
    // The inspector was left hidden above, so an F1 that reached the overlay would have shown it.
    // Its staying hidden shows the key went to the form.
    pushKey(SDL_SCANCODE_F1, SDLK_F1);
    drain();
    EXPECT_FALSE(uidoc::Debugger::IsVisible()) << "F1 went to the form";
    pushKey(SDL_SCANCODE_ESCAPE, SDLK_ESCAPE);
    drain();
    EXPECT_EQ(form->outcome(), bug_report::Form::Outcome::Cancelled) << "the form takes Escape itself";
    EXPECT_FALSE(overlay().visible());
    // Closing the form releases input without bringing the menu back.
    overlay().closeBugReport();
    EXPECT_FALSE(overlay().visible()) << "the menu stays hidden until Escape";
    EXPECT_FALSE(overlay().holdsInput());
}

// At the window's first size, with the three pictures of a report as the
// game takes them, the summary the form focuses is in view and the panel
// scrolls under the wheel down to Save, which a click then takes.
TEST_F(OverlayTest, TheReportFormPanelScrollsToItsButtonsAt960x720) {
    // Each picture is a 960x720 surface of one colour, saved as PNG into the draft's directory and
    // then attached with its role. The second picture is the reference.
    testsupport::ScratchDirectory reports("overlay-form");
    std::string error;
    std::optional<bug_report::Draft> draft = bug_report::Draft::open(
        reports.path(), "test",
        std::chrono::time_point_cast<std::chrono::microseconds>(std::chrono::system_clock::now()), error);
    ASSERT_TRUE(draft) << error;
    const std::array<std::pair<const char*, bug_report::AttachmentRole>, 3> pictures{{
        {"screen.png", bug_report::AttachmentRole::Screenshot},
        {"psx.png", bug_report::AttachmentRole::Reference},
        {"motion.png", bug_report::AttachmentRole::Screenshot},
    }};
    for (const auto& [name, role] : pictures) {
        SDL_Surface* picture = SDL_CreateSurface(960, 720, SDL_PIXELFORMAT_ARGB8888);
        SDL_FillSurfaceRect(picture, nullptr, SDL_MapSurfaceRGBA(picture, 40, 90, 160, 255));
        ASSERT_TRUE(IMG_SavePNG(picture, (draft->directory() / name).c_str()));
        SDL_DestroySurface(picture);
        ASSERT_TRUE(draft->attach(name, role, name, error)) << error;
    }
    // The layout expectations below only hold at the window's first size, so the test stops if the
    // context has another size.
    ASSERT_EQ(overlay().context()->GetDimensions(), (uidoc::Vector2i{960, 720}));
    bug_report::Form* form = overlay().showBugReport(*draft);
    ASSERT_NE(form, nullptr);
    // A frame has to run before border boxes are read, so that the form is laid out.
    overlay().newFrame();
    const uidoc::Element* focused = overlay().context()->GetFocusElement();
    ASSERT_NE(focused, nullptr);
    // The form's document is reached through its focused element, since showBugReport returns the
    // form and not its document.
    uidoc::ElementDocument* document = focused->GetOwnerDocument();
    ASSERT_GT(document->GetElementById("pictures")->GetBorderBox().Height(), 300) << "the pictures have their size";
    // Edges compare inclusively, so a box touching the panel's border still counts as inside.
    const auto within = [](const uidoc::Rectanglef& inner, const uidoc::Rectanglef& outer) {
        return inner.Left() >= outer.Left() && inner.Top() >= outer.Top() && inner.Right() <= outer.Right() &&
               inner.Bottom() <= outer.Bottom();
    };
    const uidoc::Rectanglef panel = document->GetElementById("panel")->GetBorderBox();
    EXPECT_FALSE(within(document->GetElementById("save")->GetBorderBox(), panel))
        << "the content is taller than the panel at this size";

    // The pointer is moved to the panel's centre first, so the wheel event goes to the panel.
    SDL_Event wheel{};
    wheel.type = SDL_EVENT_MOUSE_MOTION;
    wheel.motion.x = (panel.Left() + panel.Right()) / 2;
    wheel.motion.y = (panel.Top() + panel.Bottom()) / 2;
    ASSERT_TRUE(SDL_PushEvent(&wheel));
    wheel = {};
    wheel.type = SDL_EVENT_MOUSE_WHEEL;
    // A negative y on SDL's wheel scrolls toward the user, which is down the panel. Twenty steps
    // are expected to reach the bottom.
    wheel.wheel.y = -20;
    ASSERT_TRUE(SDL_PushEvent(&wheel));
    drain();
    // Another frame is needed to apply the scroll before the buttons' boxes are measured again.
    overlay().newFrame();
    for (const char* id : {"save", "cancel"}) {
        const uidoc::Rectanglef box = document->GetElementById(id)->GetBorderBox();
        EXPECT_TRUE(within(box, panel)) << id << " at " << box.Left() << "," << box.Top() << " to " << box.Right()
                                        << "," << box.Bottom();
    }
    const uidoc::Rectanglef save = document->GetElementById("save")->GetBorderBox();
    // The click goes to the centre of Save's box after scrolling, so it only lands on Save if the
    // scroll moved it into view.
    pushClick((save.Left() + save.Right()) / 2, (save.Top() + save.Bottom()) / 2);
    drain();
    EXPECT_EQ(form->outcome(), bug_report::Form::Outcome::SaveRequested);
    overlay().closeBugReport();
}

TEST_F(OverlayTest, AResizeReachesTheContextAtTheNextFrame) {
    SDL_Window* window = game->device.window().window();
    // SDL_SyncWindow waits until the new size is applied, so the drain below delivers the resize
    // event.
    ASSERT_TRUE(SDL_SetWindowSize(window, 640, 480));
    SDL_SyncWindow(window);
    drain();
    // Draining alone leaves the context at its old size. The new size is applied only by the next
    // frame.
    EXPECT_EQ(overlay().context()->GetDimensions(), (uidoc::Vector2i{960, 720}));
    overlay().newFrame();
    EXPECT_EQ(overlay().context()->GetDimensions(), (uidoc::Vector2i{640, 480}));
}

// Without an asset directory the overlay is up without fonts or menu, says
// so loudly, and can still show the report form.
TEST(OverlayWithoutAssets, IsUpWithoutAMenuAndSaysWhy) {
    // The working directory is switched to an empty scratch directory, so cwd-relative asset
    // lookups find nothing. It is restored at the end.
    testsupport::ScratchDirectory scratch("overlay-no-assets");
    const std::filesystem::path home = std::filesystem::current_path();
    std::filesystem::current_path(scratch.path());
    RuntimeValue root("ORVANTA_ASSET_DIR", "");
    std::unique_ptr<Game> game = testsupport::makeGame();
    const std::vector<std::string> lines = testsupport::captureLines("", [&] { game->render().bringUp(); });
    // Expected because assets are resolved as assets/rml under the working directory.
    const std::string directory = (scratch.path() / "assets/rml").string();
    // Two not-found errors are expected, one for each set.
    EXPECT_EQ(linesStartingWith(lines, "[rmlui:error] ASSET DIRECTORY NOT FOUND: ").size(), 2u) << "once per set";
    EXPECT_TRUE(anyLineContains(lines, "ORVANTA_ASSET_DIR=<unset, so paths are cwd-relative>"));
    // Per-asset MISSING lines are not expected. Instead, a summary line is followed by one missing
    // line per absent file.
    EXPECT_FALSE(anyLineContains(lines, "asset MISSING"));
    EXPECT_TRUE(anyLineContains(lines, "[rmlui:error] assets: 0 of 4 found in " + directory + " — 4 MISSING"));
    // Five lines are expected: the four fonts, then menu.rml.
    EXPECT_EQ(linesStartingWith(lines, "[rmlui:error]   missing: ").size(), 5u) << "four fonts, then the menu";
    EXPECT_TRUE(anyLineContains(lines,
                                "[rmlui:error] MENU UNAVAILABLE — the overlay is up but has NOTHING TO SHOW. "
                                "menu.rml was not found (fonts loaded: 0/4; assets dir " +
                                    directory + ")"));
    RmlOverlay& overlay = game->overlay;
    EXPECT_TRUE(overlay.initialised());
    EXPECT_FALSE(overlay.hasMenu());

    // Escape is pushed through the queue, and only its drain is captured, so the warning can be
    // matched on its own.
    pushKey(SDL_SCANCODE_ESCAPE, SDLK_ESCAPE);
    const std::vector<std::string> escape = testsupport::captureLines("", [&] { game->input.drainEvents(); });
    EXPECT_TRUE(anyLineContains(
        escape, "[rmlui:warn] ESC ignored: no menu document loaded (see the LoadDocument error above)"));
    EXPECT_FALSE(overlay.holdsInput());

    std::string error;
    // A default time point is enough to open a draft. The form does not depend on the menu being
    // loaded.
    std::optional<bug_report::Draft> draft = bug_report::Draft::open(scratch / "reports", "test", {}, error);
    ASSERT_TRUE(draft) << error;
    ASSERT_NE(overlay.showBugReport(*draft), nullptr);
    EXPECT_TRUE(overlay.holdsInput());
    overlay.closeBugReport();
    std::filesystem::current_path(home);
}

TEST(OverlayFonts, AFontTheEngineRejectsIsCountedFoundButNotLoaded) {
    testsupport::ScratchDirectory scratch("overlay-fonts");
    // The built set supplies the real files. Three fonts and the menu pair are copied into a fresh
    // tree, and the fourth font is written as junk.
    psx::ui::AssetSet built;
    built.open();
    const std::filesystem::path directory = scratch / "assets/rml";
    std::filesystem::create_directories(directory);
    for (const char* name :
         {"FiraSans-Regular.ttf", "FiraSansCondensed-Bold.ttf", "promptfont.ttf", "menu.rml", "menu.rcss"}) {
        std::filesystem::copy_file(built.resolve(name), directory / name);
    }
    // 64 bytes of 'x' make a file that exists, so the count is 4 of 4 found, but the font engine
    // rejects it, so only 3 fonts load.
    testsupport::writeBytes(directory / "FiraSans-Bold.ttf", std::vector<std::uint8_t>(64, 'x'));
    RuntimeValue root("ORVANTA_ASSET_DIR", scratch.path().string());
    // A bare RenderDevice is brought up here without a Game. Its overlay library still loads fonts
    // from the directory the knob names.
    RenderDevice device;
    const std::vector<std::string> lines = testsupport::captureLines("", [&] { device.bringUp(); });
    EXPECT_TRUE(anyLineContains(lines, "[rmlui:error] font present but rejected by the font engine: " +
                                           (directory / "FiraSans-Bold.ttf").string()));
    EXPECT_TRUE(anyLineContains(lines, "[rmlui] assets: 4 of 4 found in " + directory.string()));
    EXPECT_EQ(device.overlayLibrary()->fontsLoaded(), 3);
}

// Draws into an 8x8 target cleared to black and reads it back.
class RenderInterfaceTest : public ::testing::Test {
protected:
    // The target uses the sink format, so at() has to check for BGRA. The readback buffer holds 8
    // * 8 * 4 = 256 bytes.
    void SetUp() override {
        device.bringUp();
        render = std::make_unique<psx::ui::RmlRenderInterfaceGpu>(device);
        target = device.makeTexture({kSide, kSide}, device.sinkFormat(), SDL_GPU_TEXTUREUSAGE_COLOR_TARGET);
        readback = device.makeTransferBuffer(SDL_GPU_TRANSFERBUFFERUSAGE_DOWNLOAD, kSide * kSide * 4);
    }
    // The render interface is destroyed before the target and the readback buffer are released.
    void TearDown() override {
        render.reset();
        device.release(target);
        device.release(readback);
    }

    // A rectangle of two triangles in one colour with UVs over 0..1.
    uidoc::CompiledGeometryHandle rectangle(float x0, float y0, float x1, float y1,
                                            uidoc::ColourbPremultiplied colour) {
        // Positions are in target pixels, and the four corners run clockwise from (x0, y0).
        const std::array<uidoc::Vertex, 4> vertices{{{{x0, y0}, colour, {0, 0}},
                                                     {{x1, y0}, colour, {1, 0}},
                                                     {{x1, y1}, colour, {1, 1}},
                                                     {{x0, y1}, colour, {0, 1}}}};
        // The indices split the quad along its diagonal from (x0, y0) to (x1, y1).
        const std::array<int, 6> indices{0, 1, 2, 0, 2, 3};
        return render->CompileGeometry(vertices, indices);
    }

    // Runs the draws inside one frame, then reads the target back.
    void frame(const std::function<void()>& draws, const std::function<void()>& after = {}) {
        // Each call clears the target to opaque black, so a pixel that no draw touched reads back
        // as (0, 0, 0).
        SDL_GPUCommandBuffer* commands = device.acquire();
        SDL_GPUColorTargetInfo colour{};
        colour.texture = target;
        colour.clear_color = {0, 0, 0, 1};
        colour.load_op = SDL_GPU_LOADOP_CLEAR;
        colour.store_op = SDL_GPU_STOREOP_STORE;
        SDL_GPURenderPass* pass = SDL_BeginGPURenderPass(commands, &colour, 1, nullptr);
        render->BeginFrame(commands, pass, kSide, kSide);
        draws();
        // Marks the frame as ended while the pass is still open. Draws made in after() then test
        // whether the interface refuses to draw outside a frame.
        render->inFrame = false;
        if (after) {
            after();
        }
        SDL_EndGPURenderPass(pass);
        ASSERT_TRUE(device.submit(commands, "test"));
        // The download runs only after the submit, reads the whole 8x8 target, and replaces pixels
        // with its 256 bytes.
        const psx::render::MappedTransfer mapped = device.download(target, {0, 0, kSide, kSide}, readback, "test");
        ASSERT_TRUE(mapped);
        pixels.assign(mapped.data(), mapped.data() + kSide * kSide * 4);
    }
    // The byte offset is (y * 8 + x) * 4; for example, (6, 1) gives (8 + 6) * 4 = 56. On a BGRA
    // sink bytes 0 and 2 are swapped, so the result is always red, green, blue.
    Rgb at(int x, int y) const {
        const std::size_t i = static_cast<std::size_t>(y * kSide + x) * 4;
        const bool bgra = device.sinkFormat() == SDL_GPU_TEXTUREFORMAT_B8G8R8A8_UNORM;
        return bgra ? Rgb{pixels[i + 2], pixels[i + 1], pixels[i]} : Rgb{pixels[i], pixels[i + 1], pixels[i + 2]};
    }

    static constexpr int kSide = 8;
    RenderDevice device;
    std::unique_ptr<psx::ui::RmlRenderInterfaceGpu> render;
    SDL_GPUTexture* target = nullptr;
    SDL_GPUTransferBuffer* readback = nullptr;
    std::vector<std::uint8_t> pixels;
};

TEST_F(RenderInterfaceTest, BlendsPremultipliedAndClipsToTheScissorWithinTheFrame) {
    // Colours are premultiplied, so red at half alpha is (128, 0, 0, 128). Over black this gives
    // 128 + 0 * (1 - 128/255) = 128.
    const uidoc::CompiledGeometryHandle red = rectangle(0, 0, 4, 4, {128, 0, 0, 128});
    const uidoc::CompiledGeometryHandle green = rectangle(0, 4, 8, 8, {0, 255, 0, 255});
    const uidoc::CompiledGeometryHandle blue = rectangle(4, 0, 8, 4, {0, 0, 255, 255});
    const uidoc::CompiledGeometryHandle whole = rectangle(0, 0, 8, 8, {255, 255, 255, 255});
    frame(
        [&] {
            render->RenderGeometry(red, {0, 0}, 0);
            render->EnableScissorRegion(true);
            // The scissor is given as two corners. Clamped to the frame, it keeps x 0..2 and y
            // 2..8, so green survives only at x 0..1 of its band y 4..8.
            render->SetScissorRegion({{-4, 2}, {2, 12}});  // reaches past the frame on three sides
            render->RenderGeometry(green, {0, 0}, 0);
            render->SetScissorRegion({{7, 0}, {5, 8}});  // x1 < x0
            render->RenderGeometry(blue, {0, 0}, 0);
        },
        [&] {
            // Drawn after the frame ended. If it drew, the whole target would be white and every
            // expectation below would fail.
            render->RenderGeometry(whole, {0, 0}, 0);
        });
    EXPECT_EQ(at(1, 1), (Rgb{128, 0, 0})) << "(128, 0, 0, 128) over black";
    EXPECT_EQ(at(1, 5), (Rgb{0, 255, 0}));
    EXPECT_EQ(at(3, 5), (Rgb{0, 0, 0})) << "clipped by the scissor";
    EXPECT_EQ(at(6, 1), (Rgb{0, 0, 0})) << "an empty scissor draws nothing, and outside a frame nothing draws";
}

TEST_F(RenderInterfaceTest, ImagesArePremultipliedAndHandlesCountUpWithoutReuse) {
    testsupport::ScratchDirectory scratch("rml-image");
    const std::string path = (scratch / "half.png").string();
    // A single RGBA32 pixel (200, 100, 50, 128) is written byte by byte, in R, G, B, A order.
    SDL_Surface* surface = SDL_CreateSurface(1, 1, SDL_PIXELFORMAT_RGBA32);
    static_cast<std::uint8_t*>(surface->pixels)[0] = 200;
    static_cast<std::uint8_t*>(surface->pixels)[1] = 100;
    static_cast<std::uint8_t*>(surface->pixels)[2] = 50;
    static_cast<std::uint8_t*>(surface->pixels)[3] = 128;
    ASSERT_TRUE(IMG_SavePNG(surface, path.c_str()));
    SDL_DestroySurface(surface);

    uidoc::Vector2i size;
    const uidoc::TextureHandle image = render->LoadTexture(size, path);
    // Textures and geometry have their own counters, and each starts at 1. A handle of 0 means
    // failure, or no texture.
    EXPECT_EQ(image, 1u);
    EXPECT_EQ(size, (uidoc::Vector2i{1, 1}));
    const uidoc::CompiledGeometryHandle quad = rectangle(0, 0, 8, 8, {255, 255, 255, 255});
    EXPECT_EQ(quad, 1u);
    frame([&] { render->RenderGeometry(quad, {0, 0}, image); });
    // Premultiplying by 128/255 gives 200 → 100, 100 → 50 and 50 → 25. White vertices over black
    // leave exactly those values.
    EXPECT_EQ(at(4, 4), (Rgb{100, 50, 25})) << "stored as (100, 50, 25, 128)";
    frame([&] { render->RenderGeometry(quad, {0, 0}, 0); });
    EXPECT_EQ(at(4, 4), (Rgb{255, 255, 255})) << "no texture draws with white";

    const std::vector<std::uint8_t> bytes(4, 255);
    const uidoc::TextureHandle generated = render->GenerateTexture(bytes, {1, 1});
    EXPECT_EQ(generated, 2u);
    // Releasing the same handle twice is part of the test, and the counter still moves on to 3.
    render->ReleaseTexture(image);
    render->ReleaseTexture(image);
    EXPECT_EQ(render->GenerateTexture(bytes, {1, 1}), 3u) << "released handles are not reused";
    // A zero width fails with handle 0.
    EXPECT_EQ(render->GenerateTexture(bytes, {0, 1}), 0u);

    const std::uint64_t uploads = render->uploads();
    const std::array<int, 3> indices{0, 1, 2};
    // Indices without any vertices give 0 and no upload. The next rectangle takes handle 2, so the
    // failed compile used up no handle.
    EXPECT_EQ(render->CompileGeometry({}, indices), 0u);
    EXPECT_EQ(render->uploads(), uploads) << "indices without vertices upload nothing";
    EXPECT_EQ(rectangle(0, 0, 1, 1, {}), 2u);

    const std::vector<std::string> lines = testsupport::captureLines(
        "", [&] { EXPECT_EQ(render->LoadTexture(size, (scratch / "none.png").string()), 0u); });
    EXPECT_EQ(size, (uidoc::Vector2i{0, 0}));
    EXPECT_EQ(linesStartingWith(lines, "[rmlui:error] cannot load image " + (scratch / "none.png").string()).size(),
              1u);
}

}  // namespace
