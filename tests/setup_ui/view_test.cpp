// The setup view offscreen: what it opens, what it asks of the product,
// and the session's state on screen.
#include <SDL3/SDL.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "setup_ui/Session.h"
#include "setup_ui/TypedPath.h"
#include "setup_ui/View.h"
#include "support/files.h"
#include "support/log_capture.h"
#include "support/scoped_env.h"
#include "uidoc/Context.h"
#include "uidoc/Core.h"
#include "uidoc/Element.h"
#include "uidoc/ElementDocument.h"
#include "uidoc/ElementFormControl.h"

namespace {

using setup_ui::Request;

constexpr const char* kFont = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

setup_ui::Config oneFile(std::string label = "Game disc") {
    setup_ui::Config config;
    config.title = "Fixture setup";
    config.files = {{"disc", "", std::move(label)}};
    config.adopt_in_place = true;
    return config;
}

setup_ui::ViewOptions offscreen(int width = 960, int height = 540) {
    setup_ui::ViewOptions options;
    options.width = width;
    options.height = height;
    options.offscreen = true;
    options.font_path = kFont;
    return options;
}

uidoc::Element* element(const char* id) {
    uidoc::Context* context = uidoc::GetContext("setup");
    return context == nullptr || context->GetNumDocuments() == 0 ? nullptr
                                                                 : context->GetDocument(0)->GetElementById(id);
}

void pushKey(SDL_Keycode key) {
    SDL_Event event{};
    event.type = SDL_EVENT_KEY_DOWN;
    event.key.key = key;
    event.key.down = true;
    ASSERT_TRUE(SDL_PushEvent(&event)) << SDL_GetError();
}

// SDL keeps the pointer of a pushed text event: the text must outlive the
// frame that takes it.
void pushText(const std::string& text) {
    SDL_Event event{};
    event.type = SDL_EVENT_TEXT_INPUT;
    event.text.text = text.c_str();
    ASSERT_TRUE(SDL_PushEvent(&event)) << SDL_GetError();
}

// The status line as the player reads it, whatever pieces it is drawn in.
std::string statusText() {
    std::string text;
    uidoc::Element* status = element("status");
    for (int i = 0; status != nullptr && i < status->GetNumChildren(); ++i) {
        if (const std::string* piece = status->GetChild(i)->GetText()) {
            text += *piece;
        }
    }
    return text;
}

void pushClick(float x, float y) {
    for (const SDL_EventType type : {SDL_EVENT_MOUSE_BUTTON_DOWN, SDL_EVENT_MOUSE_BUTTON_UP}) {
        SDL_Event event{};
        event.type = type;
        event.button.button = SDL_BUTTON_LEFT;
        event.button.x = x;
        event.button.y = y;
        ASSERT_TRUE(SDL_PushEvent(&event)) << SDL_GetError();
    }
}

void pushEvent(SDL_EventType type) {
    SDL_Event event{};
    event.type = type;
    ASSERT_TRUE(SDL_PushEvent(&event)) << SDL_GetError();
}

TEST(SetupView, ASmallScreenOpensAtTheLeastSizeAndCapturesIt) {
    setup_ui::Session session(oneFile(), {}, {});
    setup_ui::View view(session, offscreen(100, 100));
    ASSERT_TRUE(view.open()) << view.last_error();
    EXPECT_TRUE(view.running());
    view.frame();
    std::vector<std::uint32_t> pixels;
    int width = 0;
    int height = 0;
    ASSERT_TRUE(view.capture(pixels, width, height));
    EXPECT_EQ(width, 320);
    EXPECT_EQ(height, 240);
    ASSERT_EQ(pixels.size(), 320u * 240u);
    EXPECT_EQ(pixels.front(), 0xff0b0e14u) << "the body's background";
    view.close();
    view.close();
    EXPECT_FALSE(view.capture(pixels, width, height));
    EXPECT_TRUE(pixels.empty());
}

TEST(SetupView, AFontThatCannotBeReadFailsAndLeavesEverythingShutDown) {
    setup_ui::Session session(oneFile(), {}, {});
    setup_ui::ViewOptions options = offscreen();
    options.font_path = "/nope";
    setup_ui::View view(session, options);
    EXPECT_FALSE(view.open());
    EXPECT_EQ(view.last_error(), "the UI font could not be read: /nope");
    EXPECT_FALSE(view.running());
    EXPECT_EQ(SDL_WasInit(SDL_INIT_VIDEO), 0u);
    EXPECT_EQ(uidoc::GetRenderInterface(), nullptr);
    EXPECT_EQ(uidoc::CreateContext("after", {10, 10}), nullptr) << "the layer is shut down";
}

TEST(SetupView, KeysAndClosingBecomeRequestsForTheProduct) {
    setup_ui::Session session(oneFile(), {}, {});
    setup_ui::View view(session, offscreen());
    ASSERT_TRUE(view.open()) << view.last_error();
    pushKey(SDLK_RETURN);
    view.frame();
    EXPECT_EQ(view.poll(), std::vector<Request>{Request::browse});
    EXPECT_TRUE(view.poll().empty());

    std::string error;
    ASSERT_TRUE(session.add_selected({kFont}, error)) << error;
    pushKey(SDLK_KP_ENTER);
    pushKey(SDLK_ESCAPE);
    pushEvent(SDL_EVENT_QUIT);
    view.frame();
    EXPECT_EQ(view.poll(), (std::vector<Request>{Request::start, Request::close, Request::close}));
    EXPECT_TRUE(view.running()) << "only the product ends the screen";
    view.finish();
    EXPECT_FALSE(view.running());
    pushKey(SDLK_ESCAPE);
    view.frame();
    EXPECT_TRUE(view.poll().empty()) << "no frames after finish";
}

TEST(SetupView, TheScreenFollowsTheSession) {
    setup_ui::Session session(oneFile("<b>"), {}, [](const std::vector<setup_ui::StagedFile>&) { return "no & <no>"; });
    setup_ui::View view(session, offscreen());
    ASSERT_TRUE(view.open()) << view.last_error();
    view.frame();
    ASSERT_NE(element("rows"), nullptr);
    uidoc::Element* label = element("rows")->GetChild(0)->GetChild(1);
    ASSERT_EQ(label->GetNumChildren(), 1);
    ASSERT_NE(label->GetChild(0)->GetText(), nullptr);
    EXPECT_EQ(*label->GetChild(0)->GetText(), "<b>");
    EXPECT_EQ(*element("title")->GetChild(0)->GetText(), "Fixture setup");
    EXPECT_TRUE(element("start")->IsClassSet("disabled"));
    EXPECT_EQ(element("again")->GetComputedStyle().visibility, uidoc::Visibility::Hidden);

    session.set_progress(0.555);
    view.frame();
    const uidoc::Length fill = element("progress-fill")->GetComputedStyle().width;
    EXPECT_EQ(fill.unit, uidoc::Unit::Percent);
    EXPECT_EQ(fill.value, 55);
    EXPECT_EQ(element("progress")->GetComputedStyle().visibility, uidoc::Visibility::Visible);
    EXPECT_TRUE(element("progress")->IsClassSet("running"));
    session.set_progress(0);

    std::string error;
    ASSERT_TRUE(session.add_selected({kFont}, error));
    view.frame();
    EXPECT_EQ(session.status(), setup_ui::Status::rejected) << "each frame hands a complete selection on";
    view.frame();
    EXPECT_TRUE(element("status")->IsClassSet("rejected"));
    EXPECT_EQ(*element("status")->GetChild(0)->GetText(), "no & <no>");
    EXPECT_EQ(element("progress")->GetComputedStyle().visibility, uidoc::Visibility::Hidden);
    EXPECT_FALSE(element("progress")->IsClassSet("running"));
    EXPECT_TRUE(element("rows")->GetChild(0)->IsClassSet("provided"));
    EXPECT_EQ(element("rows")->GetNumChildren(), 1) << "rows are rebuilt, not added to";
}

// Without a file chooser the player still has a way: the notice says so and
// puts the caret in the path field, the typed path is checked as a chosen
// file is, and a path that is not there is said on screen.
TEST(SetupView, ATypedPathGoesToTheSessionAsAChosenFileWould) {
    std::vector<std::filesystem::path> judged;
    setup_ui::Session session(oneFile(), {}, [&](const std::vector<setup_ui::StagedFile>& files) {
        judged.push_back(files.front().path);
        return std::string();
    });
    setup_ui::View view(session, offscreen());
    ASSERT_TRUE(view.open()) << view.last_error();
    view.frame();
    ASSERT_NE(element("path"), nullptr);
    EXPECT_EQ(*element("use")->GetChild(0)->GetText(), "Use this path");

    view.ask_for_path("No chooser here: type the path.");
    view.frame();
    EXPECT_EQ(statusText(), "No chooser here: type the path.");
    EXPECT_EQ(uidoc::GetContext("setup")->GetFocusElement(), element("path"));

    const std::string missing = "/no/such/disc.chd";
    pushText(missing);
    pushKey(SDLK_RETURN);
    view.frame();
    EXPECT_TRUE(view.poll().empty()) << "Return in the field uses the path, it asks for no chooser";
    EXPECT_EQ(session.status(), setup_ui::Status::waiting);
    EXPECT_EQ(statusText(), missing + ": the selected location could not be read: No such file or directory");

    auto* field = dynamic_cast<uidoc::ElementFormControl*>(element("path"));
    field->SetValue("");
    const std::string typed = std::string("  \"") + kFont + "\"\n";
    pushText(typed);
    pushKey(SDLK_RETURN);
    view.frame();
    EXPECT_EQ(session.status(), setup_ui::Status::accepted);
    EXPECT_EQ(judged, std::vector<std::filesystem::path>{kFont}) << "judged once, blanks and quotes dropped";
    view.frame();
    EXPECT_EQ(statusText(), "Files accepted.");
}

// A typed path that names something no image can be, such as a FIFO or a
// device, is said for what it is, and one that leads nowhere with the
// system's reason; on the screen and in the log alike.
TEST(SetupView, ATypedPathThatNamesNoFileIsSaidForWhatItIs) {
    const testsupport::ScratchDirectory scratch("setup-view-kinds");
    const std::string fifo = (scratch / "disc.chd").string();
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0) << std::strerror(errno);
    const std::string absent = (scratch / "absent.chd").string();
    struct Case {
        std::string typed;
        std::string said;
    };
    const Case cases[] = {
        {absent, absent + ": the selected location could not be read: No such file or directory"},
        {fifo, fifo + ": the selected location is a FIFO, not a file or folder"},
        {"/dev/null", "/dev/null: the selected location is a character device, not a file or folder"},
    };
    for (const Case& c : cases) {
        setup_ui::Session session(oneFile(), {}, {});
        setup_ui::View view(session, offscreen());
        ASSERT_TRUE(view.open()) << view.last_error();
        testsupport::LogCapture log;
        pushText(c.typed);
        pushKey(SDLK_RETURN);
        view.frame();
        EXPECT_EQ(statusText(), c.said);
        EXPECT_EQ(log.count("[setup:warn] " + c.said), 1u) << c.said;
        EXPECT_EQ(session.status(), setup_ui::Status::waiting);
    }
}

// Blanks typed and used are no path, whether or not the caret was in the
// field before: nothing is asked of the product (no chooser per key), and
// the player is told so, also over a refusal on screen. Each blank comes as
// a keyboard sends it, the Space key and then its text.
TEST(SetupView, BlanksUsedFromTheFieldAskNothingAndThePlayerIsTold) {
    const std::string blank = " ";
    for (const bool clicked : {false, true}) {
        for (const bool rejected : {false, true}) {
            const std::string where = std::string(clicked ? "clicked" : "not clicked") + (rejected ? ", rejected" : "");
            setup_ui::Session session(oneFile(), {},
                                      [](const std::vector<setup_ui::StagedFile>&) { return "not this"; });
            setup_ui::View view(session, offscreen());
            ASSERT_TRUE(view.open()) << view.last_error();
            if (rejected) {
                view.choose(kFont);
            }
            view.frame();
            const setup_ui::Status before = session.status();
            if (clicked) {
                const uidoc::Rectanglef field = element("path")->GetBorderBox();
                pushClick((field.Left() + field.Right()) / 2, (field.Top() + field.Bottom()) / 2);
            }
            for (int typed = 0; typed < 3; ++typed) {
                pushKey(SDLK_SPACE);
                pushText(blank);
            }
            pushKey(SDLK_RETURN);
            view.frame();
            EXPECT_EQ(uidoc::GetContext("setup")->GetFocusElement(), element("path")) << where;
            EXPECT_EQ(dynamic_cast<uidoc::ElementFormControl*>(element("path"))->GetValue(), "   ") << where;
            EXPECT_TRUE(view.poll().empty()) << where;
            EXPECT_EQ(session.status(), before) << where;
            EXPECT_EQ(statusText(), "Type or paste the path of a file first.") << where;
        }
    }
}

TEST(SetupView, TypingAnywhereTypesIntoTheField) {
    setup_ui::Session session(oneFile(), {}, {});
    setup_ui::View view(session, offscreen());
    ASSERT_TRUE(view.open()) << view.last_error();
    const std::string letters = "/tmp";
    pushText(letters);
    view.frame();
    EXPECT_EQ(uidoc::GetContext("setup")->GetFocusElement(), element("path"));
    EXPECT_EQ(dynamic_cast<uidoc::ElementFormControl*>(element("path"))->GetValue(), "/tmp");
}

TEST(SetupView, ATypedPathIsReadAsThePlayerMeantIt) {
    testsupport::ScopedEnv home("HOME", "/home/player");
    const std::filesystem::path here = std::filesystem::current_path();
    struct Case {
        const char* typed;
        std::filesystem::path path;
    };
    const Case cases[] = {
        {"", {}},
        {" \t\n", {}},
        {"/a/b.chd", "/a/b.chd"},
        {"  '/a/my disc.chd'\n", "/a/my disc.chd"},
        {"\"/a/b.chd\"", "/a/b.chd"},
        {"file:///a/my%20disc.chd", "/a/my disc.chd"},
        {"file://localhost/a/b%2", "/a/b%2"},
        {"~/discs/b.chd", "/home/player/discs/b.chd"},
        {"discs/b.chd", here / "discs/b.chd"},
        // Quotes and escapes at either end.
        {"''", {}},
        {"'", here / "'"},
        {"'/a b.chd", here / "'/a b.chd"},
        {"/a b.chd\"", "/a b.chd\""},
        {"'/a\\ b.chd'", "/a\\ b.chd"},
        {"/a\\ b.chd", "/a b.chd"},
        {"~/My\\ Games/b.chd", "/home/player/My Games/b.chd"},
        {"\\ b.chd", here / " b.chd"},
        {" /a/b\\  ", "/a/b "},
        {"/a/b\\\\ ", "/a/b\\"},
        {"/a/b.chd\\", "/a/b.chd\\"},
        {"file:///%41/b%41", "/A/bA"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(setup_ui::typed_path(c.typed), c.path) << c.typed;
    }
}

// A screen worded as long as the product's, so that lines wrap where the player's do.
setup_ui::Config productLikeWording() {
    setup_ui::Config config = oneFile();
    config.title = "Velmora setup";
    config.message = "Velmora needs your SLUS_905.17 disc image.";
    config.hint = "A .chd image of the original disc. It is checked before anything is saved.";
    config.footer = "The original game is not included.";
    config.browse_label = "Choose disc image";
    config.path_label = "Or type or paste the image's path:";
    config.use_label = "Use this image";
    return config;
}

struct ShownPart {
    std::string name;
    uidoc::Rectanglef box;
    bool control;  // something the player clicks or types into, or the progress bar
};

// Every part of the screen the player sees, in document order.
std::vector<ShownPart> shownParts() {
    std::vector<ShownPart> parts;
    const auto add = [&](const std::string& name, uidoc::Element* part, bool control) {
        if (part != nullptr && part->GetComputedStyle().display != uidoc::Display::None &&
            part->GetComputedStyle().visibility == uidoc::Visibility::Visible) {
            parts.push_back({name, part->GetBorderBox(), control});
        }
    };
    for (const char* id : {"title", "message", "hint", "path-label", "status", "footer"}) {
        add(id, element(id), false);
    }
    for (const char* id : {"browse", "path", "use", "progress", "start", "again"}) {
        add(id, element(id), true);
    }
    for (int row = 0; element("rows") != nullptr && row < element("rows")->GetNumChildren(); ++row) {
        add("row " + std::to_string(row), element("rows")->GetChild(row), true);
    }
    return parts;
}

// Whether the two do not overlap and at least `gap` pixels lie between them, across or down.
bool apart(const uidoc::Rectanglef& a, const uidoc::Rectanglef& b, float gap) {
    return a.Right() + gap <= b.Left() || b.Right() + gap <= a.Left() || a.Bottom() + gap <= b.Top() ||
           b.Bottom() + gap <= a.Top();
}

std::string describe(const ShownPart& part) {
    return part.name + " (" + std::to_string(part.box.Left()) + ", " + std::to_string(part.box.Top()) + ")-(" +
           std::to_string(part.box.Right()) + ", " + std::to_string(part.box.Bottom()) + ")";
}

// The pixels drawn left or right of the panel across the rows of the
// part, where only the page's background belongs.
std::size_t drawnBesideThePanel(setup_ui::View& view, const uidoc::Rectanglef& part) {
    constexpr std::uint32_t kBackground = 0xff0b0e14;
    std::vector<std::uint32_t> pixels;
    int width = 0;
    int height = 0;
    EXPECT_TRUE(view.capture(pixels, width, height));
    const uidoc::Rectanglef panel = element("panel")->GetBorderBox();
    const int top = std::max(0, static_cast<int>(part.Top()));
    const int bottom = std::min(height, static_cast<int>(std::ceil(part.Bottom())));
    std::size_t drawn = 0;
    for (int y = top; y < bottom; ++y) {
        for (int x = 0; x < width; ++x) {
            // A pixel the panel's edge only touches is the edge's.
            const bool beside = static_cast<float>(x + 1) < panel.Left() || static_cast<float>(x) > panel.Right();
            if (beside && pixels[static_cast<std::size_t>(y * width + x)] != kBackground) {
                ++drawn;
            }
        }
    }
    return drawn;
}

// No part of the screen is drawn over another, and no button or field
// touches its neighbours (a button's padding must not reach into the hint
// below it or the status line above it), at the first-run window's size, at
// the least size and at sizes that take each of the style sheet's tighter
// layouts; the first-run size holds the whole screen, also with a status
// line of two lines and every part shown. A typed path too long for one
// line of the panel stays inside it.
TEST(SetupView, NoPartOfTheScreenOverlapsAnother) {
    // Lines of text may sit close, as the style sheet spaces them; a control
    // keeps clear of everything by nearly the least margin the sheet gives one.
    constexpr float kControlGap = 3;
    const std::string reason =
        "/home/player/games/a rather long folder name/velmora.chd is not Velmora (SLUS_905.17): cannot read "
        "'SLUS_905.17' from the disc";
    const std::string longPath =
        "/run/media/player/backup-of-the-old-games-drive/playstation/north-america/"
        "Velmora_(USA)_[SLUS-905.17]_original-disc-image-made-with-the-dumper.chd";
    enum class Shown {
        waiting,
        rejected,
        longPath
    };
    struct Size {
        int width;
        int height;
        bool holdsEverything;
    };
    const Size sizes[] = {{960, 540, true}, {320, 240, false}, {1280, 720, true}, {600, 700, true}, {800, 400, true}};
    for (const Size size : sizes) {
        for (const Shown shown : {Shown::waiting, Shown::rejected, Shown::longPath}) {
            setup_ui::Session session(productLikeWording(), {},
                                      [&](const std::vector<setup_ui::StagedFile>&) { return reason; });
            setup_ui::View view(session, offscreen(size.width, size.height));
            ASSERT_TRUE(view.open()) << view.last_error();
            view.ask_for_path("No file chooser could open here: type the image's path above.");
            if (shown == Shown::rejected) {
                view.choose(kFont);
                session.set_progress(0.5);
            } else if (shown == Shown::longPath) {
                view.choose(longPath);
            }
            view.frame();
            view.frame();
            const char* const shownNames[] = {", waiting", ", rejected", ", long path"};
            const std::string where =
                std::to_string(size.width) + "x" + std::to_string(size.height) + shownNames[static_cast<int>(shown)];
            const std::vector<ShownPart> parts = shownParts();
            ASSERT_GE(parts.size(), shown == Shown::rejected ? 12u : 10u) << where;
            for (std::size_t i = 0; i < parts.size(); ++i) {
                for (std::size_t j = i + 1; j < parts.size(); ++j) {
                    const float gap = parts[i].control || parts[j].control ? kControlGap : 0;
                    EXPECT_TRUE(apart(parts[i].box, parts[j].box, gap))
                        << where << ": " << describe(parts[i]) << " and " << describe(parts[j]);
                }
                if (size.holdsEverything) {
                    const uidoc::Rectanglef& box = parts[i].box;
                    EXPECT_TRUE(box.Left() >= 0 && box.Top() >= 0 && box.Right() <= size.width &&
                                box.Bottom() <= size.height)
                        << where << ": " << describe(parts[i]) << " leaves the window";
                }
            }
            EXPECT_EQ(drawnBesideThePanel(view, element("status")->GetBorderBox()), 0u)
                << where << ": the status line runs past the panel";
        }
    }
}

// The overlay installs the layer again later in the same process: nothing
// of the closed view may be reached then.
TEST(SetupView, TheLayerComesUpAgainAfterTheViewCloses) {
    {
        setup_ui::Session session(oneFile(), {}, {});
        setup_ui::View view(session, offscreen());
        ASSERT_TRUE(view.open()) << view.last_error();
        view.frame();
    }
    ASSERT_TRUE(uidoc::Initialise());
    EXPECT_TRUE(uidoc::LoadFontFace(kFont));
    uidoc::Context* context = uidoc::CreateContext("again", {64, 64});
    ASSERT_NE(context, nullptr);
    uidoc::ElementDocument* document = context->LoadDocumentFromMemory("<rml><body>text</body></rml>");
    ASSERT_NE(document, nullptr);
    document->Show();
    context->Update();
    context->Render();
    uidoc::Shutdown();
}

}  // namespace
