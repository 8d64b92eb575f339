/*
 * Puts the setup screen on screen. open creates an SDL window or an offscreen software surface,
 * installs this module's render, system and file interfaces into the document layer, loads a font
 * and the compiled-in document, and binds its elements. frame turns SDL events into layer input
 * and Requests, rebuilds the elements from the Session's state, draws, presents and lets the
 * session validate. Clicks and keys never act on the caller directly: they queue Requests, which
 * poll hands over. close undoes open in reverse order and also runs from the destructor.
 */
#include "setup_ui/View.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <fstream>
#include <functional>
#include <string_view>
#include <utility>

#include "keplin/log.h"
#include "keplin/text.h"
#include "setup_ui/Assets.h"
#include "setup_ui/SdlRmlRenderer.h"
#include "setup_ui/Session.h"
#include "setup_ui/SetupFileInterface.h"
#include "setup_ui/TypedPath.h"
#include "uidoc/Context.h"
#include "uidoc/Core.h"
#include "uidoc/Element.h"
#include "uidoc/ElementDocument.h"
#include "uidoc/ElementFormControl.h"
#include "uidoc/ElementText.h"
#include "uidoc/EventListener.h"
#include "uidoc/SdlInput.h"
#include "uidoc/StringUtilities.h"
#include "uidoc/SystemInterfaceSdl.h"

namespace setup_ui {

namespace {

constexpr const char* kContextName = "setup";
constinit const keplin::Channel kSetupChannel{"setup"};
constexpr const char* kFontFamily = "setup";
// A run of non-blank characters longer than this in the status line is a
// path or a name, which lines may break anywhere; shorter runs are words.
constexpr std::size_t kLongestUnbrokenRun = 16;

// Tried in order when the options name no font: the usual homes of a plain
// sans face on the systems the program runs on.
constexpr std::array<const char*, 10> kCandidates = {
    "/system/fonts/Roboto-Regular.ttf",
    "/usr/share/fonts/dejavu/DejaVuSans.ttf",
    "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf",
    "/usr/share/fonts/TTF/DejaVuSans.ttf",
    "/usr/share/fonts/dejavu-sans-fonts/DejaVuSans.ttf",
    "/usr/share/fonts/liberation-sans-fonts/LiberationSans-Regular.ttf",
    "/usr/share/fonts/truetype/liberation/LiberationSans-Regular.ttf",
    "/usr/share/fonts/noto-sans/NotoSans-Regular.ttf",
    "/Library/Fonts/Arial.ttf",
    "/System/Library/Fonts/Helvetica.ttc",
};

std::string default_font_path() {
    // The first candidate that opens wins. If none does, the result is empty, which makes loadFont
    // fail unless a path is given.
    for (const char* candidate : kCandidates) {
        if (std::ifstream(candidate, std::ios::binary).is_open()) {
            return candidate;
        }
    }
    return {};
}

std::string sdlError(const char* what) { return std::string(what) + SDL_GetError(); }

// Runs its action when its button is clicked.
class ButtonListener : public uidoc::EventListener {
public:
    explicit ButtonListener(std::function<void()> clicked) : clicked_(std::move(clicked)) {}
    void ProcessEvent(uidoc::Event& event) override {
        if (event.GetId() == uidoc::EventId::Click) {
            clicked_();
        }
    }

private:
    std::function<void()> clicked_;
};

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// UTF-8 continuation bytes have the form 10xxxxxx and every other byte starts a character, so the
// counts and cuts below go by characters and never split one.
bool startsCharacter(char c) { return (static_cast<unsigned char>(c) & 0xc0) != 0x80; }

// The text cut where a line may break besides its blanks: after every
// character of a run longer than kLongestUnbrokenRun, so that a long path
// wraps inside its box instead of running past it.
std::vector<std::string> breakablePieces(std::string_view text) {
    // Starts with one empty piece to append to; an empty text ends with none, since a trailing
    // empty piece is dropped.
    std::vector<std::string> pieces(1);
    for (std::size_t begin = 0; begin < text.size();) {
        std::size_t end = begin;
        // Collects a maximal run that is either all blanks or all non-blanks.
        while (end < text.size() && isBlank(text[end]) == isBlank(text[begin])) {
            ++end;
        }
        const std::string_view run = text.substr(begin, end - begin);
        const auto characters = static_cast<std::size_t>(std::ranges::count_if(run, startsCharacter));
        // Blanks and short words join the current piece; a line can still break at the blanks
        // inside it.
        if (isBlank(run.front()) || characters <= kLongestUnbrokenRun) {
            pieces.back() += run;
        } else {
            // Each character of a long run becomes a piece of its own, with continuation bytes
            // staying beside their lead byte. For example, "a " followed by 17 "x" gives 18
            // pieces: "a " and seventeen "x".
            for (std::size_t i = 0; i < run.size(); ++i) {
                if (startsCharacter(run[i]) && !pieces.back().empty()) {
                    pieces.emplace_back();
                }
                pieces.back() += run[i];
            }
            // A fresh piece, so that text after the long run does not join its last character.
            pieces.emplace_back();
        }
        begin = end;
    }
    if (pieces.back().empty()) {
        pieces.pop_back();
    }
    return pieces;
}

}  // namespace

struct View::Impl {
    // The elements the view fills in; any of them may be missing from the document.
    struct Elements {
        uidoc::Element* title = nullptr;
        uidoc::Element* message = nullptr;
        uidoc::Element* hint = nullptr;
        uidoc::Element* footer = nullptr;
        uidoc::Element* browse = nullptr;
        uidoc::Element* rows = nullptr;
        uidoc::Element* status = nullptr;
        uidoc::Element* start = nullptr;
        uidoc::Element* again = nullptr;
        uidoc::Element* chooser = nullptr;
        uidoc::Element* progress = nullptr;
        uidoc::Element* progressFill = nullptr;
        uidoc::Element* pathLabel = nullptr;
        uidoc::ElementFormControl* path = nullptr;
        uidoc::Element* use = nullptr;
    };

    Impl(Session& session, ViewOptions options) : session(session), options(std::move(options)) {}

    Session& session;
    ViewOptions options;
    // After makeSurface succeeds, exactly one of window and surface is set: surface when
    // offscreen, window otherwise.
    SDL_Window* window = nullptr;
    SDL_Surface* surface = nullptr;
    SDL_Renderer* renderer = nullptr;
    std::unique_ptr<SdlRmlRenderer> renderInterface;
    std::unique_ptr<uidoc::SystemInterfaceSdl> systemInterface;
    std::unique_ptr<SetupFileInterface> fileInterface;
    uidoc::Context* context = nullptr;
    uidoc::ElementDocument* document = nullptr;
    Elements elements;
    std::vector<Request> requests;
    std::vector<uidoc::byte> fontBytes;  // the layer reads the face from here while it lives
    std::vector<std::unique_ptr<ButtonListener>> listeners;
    std::string lastError;
    // Said in the status line instead of the session's message, from the
    // moment something happened that the player must hear of until the next
    // choice is taken.
    std::string notice;
    // What the status line shows now, so that it is rebuilt only when that changes.
    std::string statusShown;
    bool initialisedVideo = false;
    bool running = false;
    bool initialisedLayer = false;

    // Returns false, so a failing step can return through it in a single expression.
    bool fail(std::string reason) {
        lastError = std::move(reason);
        return false;
    }

    bool makeSurface(int width, int height) {
        if (options.offscreen) {
            // Offscreen, a software renderer draws into a plain ARGB8888 surface. No window
            // exists, so scale and pixel density fall back to 1.
            surface = SDL_CreateSurface(width, height, SDL_PIXELFORMAT_ARGB8888);
            if (surface == nullptr) {
                return fail(sdlError("the offscreen setup surface could not be created: "));
            }
            renderer = SDL_CreateSoftwareRenderer(surface);
            return renderer != nullptr || fail(sdlError("the offscreen setup renderer could not be created: "));
        }
        // The requested size is cut to the primary display's usable area; if that area cannot be
        // read, the size is kept.
        if (SDL_Rect usable; SDL_GetDisplayUsableBounds(SDL_GetPrimaryDisplay(), &usable)) {
            width = std::min(width, usable.w);
            height = std::min(height, usable.h);
        }
        SDL_WindowFlags flags = SDL_WINDOW_HIGH_PIXEL_DENSITY;
        if (options.resizable) {
            flags |= SDL_WINDOW_RESIZABLE;
        }
        window = SDL_CreateWindow(options.title.c_str(), width, height, flags);
        if (window == nullptr) {
            return fail(sdlError("the setup window could not be created: "));
        }
        // Typed text reaches the path field; without it SDL sends keys only.
        SDL_StartTextInput(window);
        if (options.icon != nullptr && !SDL_SetWindowIcon(window, options.icon)) {
            SDL_Log("setup_ui: the window icon was not applied: %s", SDL_GetError());
        }
        // The platform's default renderer first, then SDL's software one.
        renderer = SDL_CreateRenderer(window, nullptr);
        if (renderer == nullptr) {
            renderer = SDL_CreateRenderer(window, "software");
        }
        return renderer != nullptr || fail(sdlError("the setup surface could not be created: "));
    }

    bool installLayer() {
        // The interfaces are owned here and set into the layer before Initialise; close unsets
        // them before destroying them.
        renderInterface = std::make_unique<SdlRmlRenderer>(renderer);
        systemInterface = std::make_unique<uidoc::SystemInterfaceSdl>(window);
        fileInterface = std::make_unique<SetupFileInterface>();
        uidoc::SetRenderInterface(renderInterface.get());
        uidoc::SetSystemInterface(systemInterface.get());
        uidoc::SetFileInterface(fileInterface.get());
        if (!uidoc::Initialise()) {
            return fail("the document layer could not be initialised");
        }
        initialisedLayer = true;
        return true;
    }

    bool loadFont() {
        // An explicit font path is used as given, with no fallback to the candidates.
        const std::string path = options.font_path.empty() ? default_font_path() : options.font_path;
        if (path.empty()) {
            return fail("no usable UI font was found; name one in ViewOptions::font_path");
        }
        // Opened at the end so that tellg gives the size; a file that did not open, or an empty
        // one, gives 0 or less and fails.
        std::ifstream file(path, std::ios::binary | std::ios::ate);
        const std::streamoff size = file ? static_cast<std::streamoff>(file.tellg()) : 0;
        if (size <= 0) {
            return fail("the UI font could not be read: " + path);
        }
        fontBytes.resize(static_cast<std::size_t>(size));
        file.seekg(0);
        if (!file.read(reinterpret_cast<char*>(fontBytes.data()), size)) {
            return fail("the UI font could not be read: " + path);
        }
        if (!uidoc::LoadFontFace(fontBytes, kFontFamily, uidoc::Style::Normal, uidoc::FontWeight::Normal, true)) {
            return fail("the UI font could not be loaded: " + path);
        }
        return true;
    }

    bool loadDocument() {
        const uidoc::Vector2i size = surfaceSize();
        // The context is sized in pixels, not window points.
        context = uidoc::CreateContext(kContextName, {size.x, size.y});
        if (context == nullptr) {
            return fail("the setup context could not be created");
        }
        // The scale is set before the document loads, so its first layout already uses it.
        applyDisplayScale();
        // The compiled-in text is loaded under the name "setup.rml", the same name
        // SetupFileInterface serves it by.
        document = context->LoadDocumentFromMemory(std::string(assets::kDocumentRml), "setup.rml");
        if (document == nullptr) {
            return fail("the setup document could not be loaded");
        }
        document->Show();
        // Elements are looked up only once the document exists; any id it lacks stays null.
        bindElements();
        return true;
    }

    uidoc::Vector2i surfaceSize() const {
        uidoc::Vector2i size;
        if (window != nullptr) {
            // The size in pixels, which exceeds the window's size in points on high-density
            // displays.
            SDL_GetWindowSizeInPixels(window, &size.x, &size.y);
        } else if (surface != nullptr) {
            size = {surface->w, surface->h};
        }
        return size;
    }

    float pixelDensity() const { return window != nullptr ? SDL_GetWindowPixelDensity(window) : 1.0f; }

    void applyDisplayScale() {
        // A positive display_scale in the options wins over the display's own. The ratio is never
        // below 1, so a scale of 0.75 lays out as 1.
        const float scale = options.display_scale > 0 ? options.display_scale
                            : window != nullptr       ? SDL_GetWindowDisplayScale(window)
                                                      : 1.0f;
        context->SetDensityIndependentPixelRatio(std::max(scale, 1.0f));
        // Also updates the dimensions, which is why resize and scale events call this.
        context->SetDimensions(surfaceSize());
    }

    void bindElements() {
        const auto find = [&](const char* id) { return document->GetElementById(id); };
        // The path element is used only if it is a form control; otherwise it stays null and typed
        // text has nowhere to go.
        elements = {find("title"),      find("message"),
                    find("hint"),       find("footer"),
                    find("browse"),     find("rows"),
                    find("status"),     find("start"),
                    find("again"),      find("chooser"),
                    find("progress"),   find("progress-fill"),
                    find("path-label"), dynamic_cast<uidoc::ElementFormControl*>(find("path")),
                    find("use")};
        // Buttons queue a request instead of acting, so the caller sees it through poll.
        const auto queue = [this](Request request) { return [this, request] { requests.push_back(request); }; };
        // The again button asks for the chooser, as browse does; use acts at once on the field's
        // text.
        const std::pair<uidoc::Element*, std::function<void()>> buttons[] = {
            {elements.browse, queue(Request::browse)},
            {elements.start, queue(Request::start)},
            {elements.again, queue(Request::browse)},
            {elements.use, [this] { useTypedPath(); }}};
        for (const auto& [element, clicked] : buttons) {
            // A listener is kept even for a missing element. The listeners live until close clears
            // them, after the document is closed and the layer shut down.
            listeners.push_back(std::make_unique<ButtonListener>(clicked));
            if (element != nullptr) {
                element->AddEventListener(uidoc::EventId::Click, listeners.back().get());
            }
        }
    }

    // A typed or chosen path goes to the session; what it cannot take is
    // said on screen, where nothing else would change, and in the log.
    void choosePath(const std::filesystem::path& path) {
        // An empty path, which typed_path returns for blanks, gets a notice and never reaches the
        // session.
        if (path.empty()) {
            notice = "Type or paste the path of a file first.";
            return;
        }
        // The session's error is shown only when nothing was taken. A partly taken selection
        // clears the notice and lets the session's message speak.
        if (std::string error; !session.add_selected({path}, error)) {
            notice = keplin::text::printable(path.string()) + ": " + error;
            keplin::warn(kSetupChannel, "{}", notice);
            return;
        }
        notice.clear();
    }

    void useTypedPath() {
        if (elements.path != nullptr) {
            choosePath(typed_path(elements.path->GetValue()));
        }
    }

    // Reads the context's focus, so it needs an open view.
    bool typingPath() const { return elements.path != nullptr && context->GetFocusElement() == elements.path; }

    void focusPath() {
        if (elements.path != nullptr && !typingPath()) {
            elements.path->Focus();
        }
    }

    // Typing anywhere on the screen types into the path field, blanks too.
    void typeText(const char* text) {
        if (elements.path == nullptr || text == nullptr) {
            return;
        }
        // Focuses the field first, so text typed while focus is elsewhere still lands in it.
        focusPath();
        context->ProcessTextInput(text);
    }

    static void setText(uidoc::Element* element, const std::string& text) {
        if (element != nullptr) {
            // Encoded so that a path or name containing markup characters shows literally.
            element->SetInnerRML(uidoc::StringUtilities::EncodeRml(text));
        }
    }

    void applyStaticTexts() {
        const Config& config = session.config();
        setText(elements.title, config.title);
        setText(elements.message, config.message);
        setText(elements.hint, config.hint);
        setText(elements.footer, config.footer);
        setText(elements.browse, config.browse_label);
        setText(elements.pathLabel, config.path_label);
        setText(elements.use, config.use_label);
    }

    // Each piece is a text of its own: a line may break between two of them.
    void showStatus(const std::string& text) {
        // refresh runs every frame, and the cached text keeps the status element from being
        // rebuilt when nothing has changed.
        if (text == statusShown) {
            return;
        }
        statusShown = text;
        // Emptied first, then refilled with one text element per piece.
        elements.status->SetInnerRML("");
        for (std::string& piece : breakablePieces(text)) {
            elements.status->AppendChild(std::make_unique<uidoc::ElementText>(std::move(piece)));
        }
    }

    static void setVisible(uidoc::Element* element, bool visible) {
        if (element != nullptr) {
            element->SetProperty("visibility", visible ? "visible" : "hidden");
        }
    }

    void refresh() {
        const Status status = session.status();
        const bool complete = status == Status::ready || status == Status::accepted;
        if (elements.start != nullptr) {
            // The class is the only effect: clicking the button still queues Request::start.
            elements.start->SetClass("disabled", !complete);
        }
        setVisible(elements.again, status != Status::waiting);
        // The again button appears once the status has left waiting; the chooser hides once the
        // selection is accepted.
        setVisible(elements.chooser, status != Status::accepted);
        if (elements.status != nullptr) {
            elements.status->SetClass("rejected", status == Status::rejected);
            elements.status->SetClass("accepted", status == Status::accepted);
            // A notice, while set, takes the place of the session's message.
            showStatus(notice.empty() ? session.message() : notice);
        }
        const double progress = session.progress();
        if (elements.progressFill != nullptr) {
            // Truncated to a whole percent: 0.456 gives "45%".
            elements.progressFill->SetProperty("width", std::to_string(static_cast<int>(progress * 100)) + "%");
        }
        // The bar is hidden while progress is 0.
        setVisible(elements.progress, progress > 0);
        if (elements.progress != nullptr) {
            elements.progress->SetClass("running", progress > 0);
        }
        rebuildRows();
    }

    void rebuildRows() {
        if (elements.rows == nullptr) {
            return;
        }
        // Every row is removed and rebuilt from the session's entries on each refresh, which means
        // every frame.
        while (elements.rows->GetNumChildren() > 0) {
            elements.rows->RemoveChild(elements.rows->GetChild(0));
        }
        for (const Entry& entry : session.entries()) {
            uidoc::ElementPtr row = document->CreateElement("div");
            row->SetClass("row", true);
            row->SetClass("provided", entry.provided);
            uidoc::ElementPtr mark = document->CreateElement("span");
            mark->SetClass("mark", true);
            uidoc::ElementPtr label = document->CreateElement("span");
            label->SetClass("label", true);
            setText(label.get(), entry.label);
            row->AppendChild(std::move(mark));
            row->AppendChild(std::move(label));
            elements.rows->AppendChild(std::move(row));
        }
    }

    void moveMouse(float x, float y) {
        const float density = pixelDensity();
        // SDL reports mouse positions in window points; scaled by the pixel density, they match
        // the context's pixel coordinates. With a density of 2, (100.5, 40) becomes (201, 80).
        context->ProcessMouseMove(static_cast<int>(x * density), static_cast<int>(y * density), 0);
    }

    void moveFinger(const SDL_TouchFingerEvent& finger) {
        // Finger positions are fractions of the window from 0 to 1: an x of 0.5 on a surface 800
        // pixels wide lands at 400.
        const uidoc::Vector2i size = surfaceSize();
        context->ProcessMouseMove(static_cast<int>(finger.x * static_cast<float>(size.x)),
                                  static_cast<int>(finger.y * static_cast<float>(size.y)), 0);
    }

    void handle(const SDL_Event& event) {
        switch (event.type) {
            case SDL_EVENT_QUIT:
            case SDL_EVENT_WINDOW_CLOSE_REQUESTED:
                requests.push_back(Request::close);
                break;
            case SDL_EVENT_WINDOW_RESIZED:
            case SDL_EVENT_WINDOW_PIXEL_SIZE_CHANGED:
            // Each of these reapplies the scale and the context's size.
            case SDL_EVENT_WINDOW_DISPLAY_SCALE_CHANGED:
                applyDisplayScale();
                break;
            case SDL_EVENT_KEY_DOWN:
                handleKey(event.key.key, event.key.mod);
                break;
            case SDL_EVENT_TEXT_INPUT:
                typeText(event.text.text);
                break;
            case SDL_EVENT_MOUSE_MOTION:
                moveMouse(event.motion.x, event.motion.y);
                break;
            case SDL_EVENT_MOUSE_BUTTON_DOWN:
                moveMouse(event.button.x, event.button.y);
                // Every mouse button acts as the layer's button 0.
                context->ProcessMouseButtonDown(0, 0);
                break;
            case SDL_EVENT_MOUSE_BUTTON_UP:
                // Released at the pointer position the layer already has from the last motion.
                context->ProcessMouseButtonUp(0, 0);
                break;
            case SDL_EVENT_FINGER_DOWN:
                moveFinger(event.tfinger);
                context->ProcessMouseButtonDown(0, 0);
                break;
            case SDL_EVENT_FINGER_UP:
                moveFinger(event.tfinger);
                context->ProcessMouseButtonUp(0, 0);
                break;
            case SDL_EVENT_FINGER_MOTION:
                moveFinger(event.tfinger);
                break;
            default:
                break;
        }
    }

    void handleKey(SDL_Keycode key, SDL_Keymod modifiers) {
        const bool enter = key == SDLK_RETURN || key == SDLK_KP_ENTER;
        // Ctrl+V focuses the field before the key reaches the layer, so a paste lands in it
        // wherever the focus was.
        const bool paste = key == SDLK_V && (modifiers & SDL_KMOD_CTRL) != 0;
        if (paste) {
            focusPath();
        }
        // Escape is never typed into the field, so it closes the screen even while the player is
        // typing.
        if (typingPath() && key != SDLK_ESCAPE) {
            // An empty field leaves Return its meaning on the rest of the
            // screen; blanks typed there are a path to use, and not one.
            if (!enter || !elements.path->GetValue().empty()) {
                typeKey(key, modifiers, enter);
                return;
            }
        }
        // With a field on the screen, Space types a blank there (its text
        // follows the key): blanks typed and used with Return are a path to
        // tell the player about, never one request for the chooser per key.
        const bool spaceAsks = key == SDLK_SPACE && elements.path == nullptr;
        // Return, or Space when there is no field, asks to start if the selection is complete and
        // to browse otherwise.
        if (enter || spaceAsks) {
            const Status status = session.status();
            requests.push_back(status == Status::ready || status == Status::accepted ? Request::start
                                                                                     : Request::browse);
        } else if (key == SDLK_ESCAPE) {
            requests.push_back(Request::close);
        }
    }

    void typeKey(SDL_Keycode key, SDL_Keymod modifiers, bool enter) {
        // Return in a non-empty field uses the path. Every other key goes to the layer as a key
        // press, while its characters arrive separately as text input.
        if (enter) {
            useTypedPath();
        } else {
            context->ProcessKeyDown(uidoc::ConvertKey(key), uidoc::ConvertModifiers(modifiers));
        }
    }

    void draw() {
        // Update lays out the document before rendering, and its geometry is drawn over an opaque
        // black clear.
        context->Update();
        SDL_SetRenderDrawColor(renderer, 0, 0, 0, SDL_ALPHA_OPAQUE);
        SDL_RenderClear(renderer);
        context->Render();
    }
};

View::View(Session& session, ViewOptions options) : impl_(std::make_unique<Impl>(session, std::move(options))) {}

View::~View() { close(); }

bool View::open() {
    Impl& v = *impl_;
    // A second open while running changes nothing.
    if (v.running) {
        return true;
    }
    v.lastError.clear();
    if (!SDL_InitSubSystem(SDL_INIT_VIDEO)) {
        return v.fail(sdlError("SDL video is unavailable: "));
    }
    v.initialisedVideo = true;
    // Each step runs only if the one before it succeeded.
    const bool opened =
        v.makeSurface(std::max(v.options.width, kMinimumWidth), std::max(v.options.height, kMinimumHeight)) &&
        v.installLayer() && v.loadFont() && v.loadDocument();
    if (!opened) {
        const std::string reason = v.lastError;
        // close tears down whatever was made, and the saved reason is put back after it.
        close();
        v.lastError = reason;
        return false;
    }
    // Static texts are set once per open; refresh fills in the rest, so the first frame is
    // complete.
    v.applyStaticTexts();
    v.running = true;
    v.refresh();
    return true;
}

void View::close() {
    Impl& v = *impl_;
    // The document and the context go first, while the layer and its interfaces still exist.
    if (v.document != nullptr) {
        v.document->Close();
        v.document = nullptr;
    }
    if (v.context != nullptr) {
        uidoc::RemoveContext(kContextName);
        v.context = nullptr;
    }
    // The element pointers lead into the closed document, and the cached status text is cleared so
    // the next open rebuilds it.
    v.elements = {};
    v.statusShown.clear();
    if (v.initialisedLayer) {
        uidoc::Shutdown();
        v.initialisedLayer = false;
    }
    // A later user of the layer (the in-game overlay) must not reach interfaces destroyed here.
    if (v.renderInterface != nullptr) {
        uidoc::SetRenderInterface(nullptr);
        uidoc::SetSystemInterface(nullptr);
        uidoc::SetFileInterface(nullptr);
    }
    v.renderInterface.reset();
    v.systemInterface.reset();
    v.fileInterface.reset();
    v.listeners.clear();
    // The font bytes are released only after Shutdown, the layer's last use of them.
    v.fontBytes.clear();
    if (v.renderer != nullptr) {
        // The renderer goes before the window or surface it draws to.
        SDL_DestroyRenderer(v.renderer);
        v.renderer = nullptr;
    }
    if (v.window != nullptr) {
        SDL_StopTextInput(v.window);
        SDL_DestroyWindow(v.window);
        v.window = nullptr;
    }
    if (v.surface != nullptr) {
        SDL_DestroySurface(v.surface);
        v.surface = nullptr;
    }
    if (v.initialisedVideo) {
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        v.initialisedVideo = false;
    }
    // Requests and the notice are kept, so poll still returns requests queued before close.
    v.running = false;
}

bool View::running() const { return impl_->running; }

// Hands over every queued request in order and leaves the queue empty; two clicks on browse since
// the last poll give two browse requests.
std::vector<Request> View::poll() { return std::exchange(impl_->requests, {}); }

void View::frame() {
    Impl& v = *impl_;
    if (!v.running) {
        return;
    }
    // Events are handled first, so this frame's refresh and drawing already show their effects.
    for (SDL_Event event; SDL_PollEvent(&event);) {
        v.handle(event);
    }
    v.refresh();
    v.draw();
    SDL_RenderPresent(v.renderer);
    // Validation runs after the frame is presented, so a newly complete selection is drawn once as
    // ready and its verdict shows on the next frame. The validator runs on this thread and holds
    // up the frame until it returns.
    v.session.validate_if_ready();
}

// Stops frame from doing anything but keeps the window and the layer until close.
void View::finish() { impl_->running = false; }

void View::ask_for_path(std::string notice) {
    Impl& v = *impl_;
    v.notice = std::move(notice);
    // Focusing needs the context; before open, the notice is only stored.
    if (v.running) {
        v.focusPath();
    }
}

// Follows the same path as a typed entry and uses only the session and the notice, so no window
// needs to be open.
void View::choose(const std::filesystem::path& path) { impl_->choosePath(path); }

const std::string& View::last_error() const { return impl_->lastError; }

bool View::capture(std::vector<std::uint32_t>& pixels, int& width, int& height) {
    Impl& v = *impl_;
    pixels.clear();
    width = height = 0;
    if (v.renderer == nullptr || v.context == nullptr) {
        return false;
    }
    // Draws a fresh frame without presenting it, so the pixels are current even between frames.
    v.draw();
    SDL_Surface* read = SDL_RenderReadPixels(v.renderer, nullptr);
    // Converted to ARGB8888, so callers get one pixel layout whatever the renderer uses.
    SDL_Surface* argb = read != nullptr ? SDL_ConvertSurface(read, SDL_PIXELFORMAT_ARGB8888) : nullptr;
    SDL_DestroySurface(read);
    if (argb == nullptr) {
        return false;
    }
    pixels.resize(static_cast<std::size_t>(argb->w) * static_cast<std::size_t>(argb->h));
    // Copied row by row because a surface's pitch may exceed its width times four bytes.
    for (int y = 0; y < argb->h; ++y) {
        const auto* row = static_cast<const std::uint8_t*>(argb->pixels) + static_cast<std::ptrdiff_t>(y) * argb->pitch;
        std::memcpy(&pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(argb->w)], row,
                    static_cast<std::size_t>(argb->w) * sizeof(std::uint32_t));
    }
    width = argb->w;
    height = argb->h;
    SDL_DestroySurface(argb);
    return true;
}

}  // namespace setup_ui
