/*
 * Tests the SDL adapter. InputEventHandler turns SDL events into context input, ConvertKey and
 * ConvertModifiers map keys and modifiers, and the SDL system interface handles the clipboard,
 * cursor and clock. The debugger's hover outline is drawn into a 400x300 software renderer. The
 * keyDown and mouse helpers build zero-initialised SDL_Event values and fill only the fields for
 * their event type.
 */
#include <SDL3/SDL.h>

#include <string>
#include <vector>

#include "layer.h"
#include "uidoc/Debugger.h"
#include "uidoc/ElementFormControl.h"
#include "uidoc/EventListener.h"
#include "uidoc/SdlInput.h"
#include "uidoc/SystemInterfaceSdl.h"

namespace {

namespace Input = uidoc::Input;

class KeyRecorder : public uidoc::EventListener {
public:
    void ProcessEvent(uidoc::Event& event) override {
        // Records each keydown as key identifier × 10 + ctrl flag, so Ctrl+Return becomes
        // KI_RETURN × 10 + 1. One vector compare then checks both the key and the modifier. A
        // missing parameter counts as −1 or 0.
        keys.push_back(event.GetParameter<int>("key_identifier", -1) * 10 + event.GetParameter<int>("ctrl_key", 0));
    }
    std::vector<int> keys;
};

SDL_Event keyDown(SDL_Keycode key, SDL_Keymod mod = SDL_KMOD_NONE) {
    SDL_Event event{};
    event.type = SDL_EVENT_KEY_DOWN;
    event.key.key = key;
    event.key.mod = mod;
    event.key.down = true;
    return event;
}

SDL_Event mouse(SDL_EventType type, float x, float y) {
    SDL_Event event{};
    event.type = type;
    // SDL keeps motion and button coordinates in different members of the event union, so the
    // event type decides which one is filled.
    if (type == SDL_EVENT_MOUSE_MOTION) {
        event.motion.x = x;
        event.motion.y = y;
    } else {
        event.button.x = x;
        event.button.y = y;
        event.button.button = SDL_BUTTON_LEFT;
    }
    return event;
}

class Sdl : public LayerTest {};

TEST_F(Sdl, KeysTextAndModifiersReachTheFocusedField) {
    uidoc::ElementDocument* document = loadBody("<textarea id=\"t\"/>", "textarea { display: block; }");
    auto* field = dynamic_cast<uidoc::ElementFormControl*>(document->GetElementById("t"));
    ASSERT_TRUE(field->Focus());
    KeyRecorder recorder;
    field->AddEventListener(uidoc::EventId::Keydown, &recorder);

    SDL_Event text{};
    text.type = SDL_EVENT_TEXT_INPUT;
    text.text.text = "\u00e9a";
    // Text input inserts "éa" into the focused field, and the handler reports the event as
    // handled.
    EXPECT_TRUE(uidoc::InputEventHandler(context, nullptr, text));
    uidoc::InputEventHandler(context, nullptr, keyDown(SDLK_KP_ENTER));
    uidoc::InputEventHandler(context, nullptr, keyDown(SDLK_RETURN, SDL_KMOD_LCTRL));
    uidoc::InputEventHandler(context, nullptr, keyDown(SDLK_LEFT, SDL_KMOD_LSHIFT));

    // Shift is not part of the encoding, so only Ctrl+Return carries the flag.
    EXPECT_EQ(recorder.keys,
              (std::vector<int>{Input::KI_NUMPADENTER * 10, Input::KI_RETURN * 10 + 1, Input::KI_LEFT * 10}));
    // Keypad Enter and Ctrl+Return each insert a newline. Shift+Left then extends a selection,
    // which separates the caret from the anchor.
    EXPECT_EQ(field->GetValue(), "\u00e9a\n\n");
    EXPECT_NE(field->GetCaret(), field->GetSelectionAnchor());
    // The recorder is a local that is destroyed when the test returns, while the field lives on
    // until TearDown, so it is removed first.
    field->RemoveEventListener(uidoc::EventId::Keydown, &recorder);
}

TEST_F(Sdl, KeyTable) {
    EXPECT_EQ(uidoc::ConvertKey(SDLK_A), Input::KI_A);
    EXPECT_EQ(uidoc::ConvertKey(SDLK_Z), Input::KI_Z);
    EXPECT_EQ(uidoc::ConvertKey(SDLK_9), Input::KI_9);
    EXPECT_EQ(uidoc::ConvertKey(SDLK_F12), Input::KI_F12);
    EXPECT_EQ(uidoc::ConvertKey(SDLK_ESCAPE), Input::KI_ESCAPE);
    EXPECT_EQ(uidoc::ConvertKey(SDLK_KP_ENTER), Input::KI_NUMPADENTER);
    // Caps Lock has no counterpart in the table and maps to KI_UNKNOWN.
    EXPECT_EQ(uidoc::ConvertKey(SDLK_CAPSLOCK), Input::KI_UNKNOWN);
    // The left and right variants of a modifier fold into the same flag.
    EXPECT_EQ(uidoc::ConvertModifiers(SDL_KMOD_RCTRL | SDL_KMOD_LSHIFT), Input::KM_CTRL | Input::KM_SHIFT);
}

TEST_F(Sdl, PointerEventsClickHoverAndLeave) {
    uidoc::ElementDocument* document =
        loadBody("<button id=\"b\">Go</button>", "button { display: block; width: 100px; height: 40px; }");
    int clicks = 0;
    class Counter : public uidoc::EventListener {
    public:
        explicit Counter(int& count) : count_(count) {}
        void ProcessEvent(uidoc::Event&) override { ++count_; }

    private:
        int& count_;
    } counter(clicks);
    uidoc::Element* button = document->GetElementById("b");
    button->AddEventListener(uidoc::EventId::Click, &counter);
    // The block button sits at the body's top-left and measures 100x40, so (50, 20) is inside it.
    uidoc::InputEventHandler(context, nullptr, mouse(SDL_EVENT_MOUSE_MOTION, 50, 20));
    EXPECT_EQ(context->GetHoverElement(), button);
    uidoc::InputEventHandler(context, nullptr, mouse(SDL_EVENT_MOUSE_BUTTON_DOWN, 50, 20));
    uidoc::InputEventHandler(context, nullptr, mouse(SDL_EVENT_MOUSE_BUTTON_UP, 50, 20));
    EXPECT_EQ(clicks, 1);
    // Besides counting as a click, the press and release move the focus to the button.
    EXPECT_EQ(context->GetFocusElement(), button);
    SDL_Event leave{};
    leave.type = SDL_EVENT_WINDOW_MOUSE_LEAVE;
    uidoc::InputEventHandler(context, nullptr, leave);
    EXPECT_EQ(context->GetHoverElement(), nullptr);
    SDL_Event other{};
    other.type = SDL_EVENT_JOYSTICK_ADDED;
    // Events the adapter does not handle, such as a joystick being added, return false.
    EXPECT_FALSE(uidoc::InputEventHandler(context, nullptr, other));
    button->RemoveEventListener(uidoc::EventId::Click, &counter);
}

TEST_F(Sdl, SystemInterfaceUsesTheSdlClipboard) {
    // The SDL clipboard needs the video subsystem. The inner scope destroys the system interface
    // before the subsystem is shut down.
    ASSERT_TRUE(SDL_InitSubSystem(SDL_INIT_VIDEO));
    {
        uidoc::SystemInterfaceSdl system;
        system.SetClipboardText("copied \u00e9");
        std::string text = "unchanged";
        system.GetClipboardText(text);
        EXPECT_EQ(text, "copied \u00e9");
        system.SetMouseCursor("pointer");
        EXPECT_GE(system.GetElapsedTime(), 0.0);
    }
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

class Inspector : public DrawnLayerTest {
protected:
    Inspector() : DrawnLayerTest(400, 300) {}
};

TEST_F(Inspector, OutlinesTheHoveredElementWhileVisible) {
    uidoc::ElementDocument* document =
        loadBody("<div id=\"box\"/>", "div { display: block; margin: 100px; width: 100px; height: 50px; }");
    // SetContext fails before Initialise, and a second Initialise also fails. The debugger starts
    // hidden.
    EXPECT_FALSE(uidoc::Debugger::SetContext(context));
    ASSERT_TRUE(uidoc::Debugger::Initialise(context));
    EXPECT_FALSE(uidoc::Debugger::Initialise(context));
    EXPECT_FALSE(uidoc::Debugger::IsVisible());
    context->ProcessMouseMove(150, 120, 0);
    // The box sits at margin 100 with size 100x50, covering x 100–200 and y 100–150. (150, 120)
    // falls inside it, and (100, 125) lies on its left edge.
    ASSERT_EQ(context->GetHoverElement(), document->GetElementById("box"));

    const auto frame = [&] {
        context->Update();
        renderer.Clear();
        context->Render();
    };
    frame();
    EXPECT_EQ(renderer.Pixel(100, 125).r, 0);
    uidoc::Debugger::SetVisible(true);
    frame();
    frame();  // the label's glyphs reach the atlas texture on the next update
    const SDL_Color edge = renderer.Pixel(100, 125);
    // Once the debugger is visible, the hovered box's edge pixel has full red and blue channels.
    EXPECT_EQ(edge.r, 255);
    EXPECT_EQ(edge.b, 255);
    int label_ink = 0;
    // This strip covers x 100–160 and y 85–100, just above the box's top edge at 100.
    for (int x = 100; x < 160; ++x) {
        for (int y = 85; y < 100; ++y) {
            label_ink += renderer.Pixel(x, y).r > 128 ? 1 : 0;
        }
    }
    EXPECT_GT(label_ink, 20);  // "div#box" above the box
}

}  // namespace
