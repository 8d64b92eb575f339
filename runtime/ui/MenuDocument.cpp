/*
 * Builds and drives the in-game menu over one markup document. The constructor generates the
 * title's setting rows and adopts readouts, prompts, a tab bar and one MenuPane per pane element.
 * It then selects tab 0 and hides the document. Keyboard and pad input arrive through handle_key
 * and handle_button, which act only while the menu is shown. They switch tabs, step values, move
 * focus by synthesised Tab presses, or activate the focused row. bind_row binds each row from its
 * action, toggle or adjust attribute, and each row it cannot bind raises unrecognised_. update
 * refreshes the footer and the children only while the menu is shown.
 */
#include "ui/MenuDocument.h"

#include <SDL3/SDL_events.h>
#include <SDL3/SDL_keycode.h>

#include <fmt/format.h>

#include "keplin/log.h"
#include "psx/core/Core.h"
#include "psx/game/GameRuntime.h"
#include "psx/game/TitleIntSetting.h"
#include "psx/input/pad_buttons.h"
#include "ui/MenuPrompts.h"
#include "ui/ModRowModel.h"
#include "ui/RmlText.h"
#include "ui/RowBindings.h"
#include "uidoc/Context.h"
#include "uidoc/ElementDocument.h"

namespace psx::ui {

namespace {

constexpr const char* kChannel = "rmlui";
constexpr std::string_view kDebugPrefix = "debug:";
constexpr std::string_view kTitlePrefix = "title:";

// The footer's words for what the keys do, in the elements that hold them,
// and the groups of keys it leaves out where they would do nothing.
constexpr const char* kSidewaysPrompt = "sideways_prompt";
constexpr const char* kSelectPrompt = "select_prompt";
constexpr const char* kMoveKeys = "move_keys";
constexpr const char* kSelectKeys = "select_keys";
constexpr const char* kUnusedClass = "unused";
constexpr const char* kActionAttribute = "action";
constexpr std::string_view kChangeWord = "Change";
constexpr std::string_view kTabWord = "Tab";
constexpr std::string_view kSelectWord = "Select";

namespace button = psx::input::button;

constexpr uidoc::ScrollIntoViewOptions kNearest{.vertical = uidoc::ScrollAlignment::Nearest,
                                                .horizontal = uidoc::ScrollAlignment::Nearest,
                                                .behavior = uidoc::ScrollBehavior::Instant,
                                                .parentage = uidoc::ScrollParentage::All};

}  // namespace

MenuDocument::MenuDocument(uidoc::Context* context, uidoc::ElementDocument* document, MenuHost* host)
    : Component(document),
      context_(context),
      document_(document),
      host_(host),
      debug_rows_(host, [this](const std::string& reply) {
          // The check covers replies that arrive before readouts_ is assigned later in this
          // constructor.
          if (readouts_ != nullptr) {
              readouts_->set_status(reply);
          }
      }) {
    // Without a document the menu stays empty: no children and no panes, and show, hide and
    // on_tab_selected return at once.
    if (document_ == nullptr) {
        return;
    }
    // This runs before the panes are adopted, so the generated rows are already in the document
    // when each MenuPane is built over its pane.
    build_title_settings();
    set_markup(document_->GetElementById("title_debug"), debug_rows_.debugMarkup());
    set_markup(document_->GetElementById("about"), debug_rows_.aboutMarkup());
    // The pointer stays valid because children_ owns the readouts for the menu's lifetime.
    readouts_ = &adopt<MenuReadouts>(document_, host_);
    adopt<MenuPrompts>(document_, host_ != nullptr ? &host_->buttonGlyphs() : nullptr);
    if (uidoc::Element* strip = document_->QuerySelector("tab-bar")) {
        tab_bar_ = &adopt<MenuTabBar>(strip, [this](int index) { on_tab_selected(index); });
    }
    std::vector<uidoc::Element*> found;
    document_->GetElementsByTagName(found, "pane");
    for (uidoc::Element* pane : found) {
        panes_.push_back(&adopt<MenuPane>(pane, *this));
    }
    const int panes = static_cast<int>(panes_.size());
    // For example, 4 tabs and 3 panes logs that 1 of them pairs with nothing.
    if (tab_bar_ != nullptr && tab_count() != panes) {
        keplin::error(kChannel, "menu document mismatch: {} <tab> vs {} <pane>; {} of them pair with nothing",
                      tab_count(), panes, std::abs(tab_count() - panes));
    }
    keplin::info(kChannel, "menu built: {} tabs, {} panes, {} rows, {} readouts{}", tab_count(), panes, row_count(),
                 readout_count(), unrecognised_ != 0 ? ", with the unrecognised rows reported above" : "");
    if (tab_bar_ != nullptr) {
        // Tab 0 is selected while the document is still hidden; show later reselects the tab bar's
        // current tab.
        tab_bar_->select(0);
    }
    document_->Hide();
}

void MenuDocument::build_title_settings() {
    uidoc::Element* target = document_->GetElementById("title_settings");
    if (target == nullptr || host_ == nullptr) {
        return;
    }
    const std::span<const psx::game::TitleIntSetting> settings = host_->core().runtime.titleIntSettings();
    if (settings.empty()) {
        return;
    }
    std::string markup = "<div class=\"section-heading spaced\">Enhancements</div>";
    for (const psx::game::TitleIntSetting& setting : settings) {
        markup +=
            fmt::format("<select-button adjust=\"{}{}\"><key>{}</key><value></value></select-button>", kTitlePrefix,
                        setting.key, rmlTextMarkup(setting.label != nullptr ? setting.label : setting.key));
    }
    set_markup(target, markup);
}

void MenuDocument::show() {
    if (document_ == nullptr) {
        return;
    }
    shown_ = true;
    // The context is updated after showing and before the current tab is reselected, so the
    // reselect runs with the document visible.
    document_->Show(uidoc::ModalFlag::None, uidoc::FocusFlag::Auto, uidoc::ScrollFlag::Auto);
    context_->Update();
    if (tab_bar_ != nullptr) {
        tab_bar_->select(tab_bar_->current());
    }
}

void MenuDocument::hide() {
    if (document_ == nullptr) {
        return;
    }
    shown_ = false;
    // Focus is released before hiding, so no row stays focused while the menu is closed.
    if (uidoc::Element* focused = context_->GetFocusElement()) {
        focused->Blur();
    }
    document_->Hide();
}

void MenuDocument::update() {
    // While the menu is hidden, neither the footer nor any child is refreshed.
    if (shown_) {
        name_keys();
        Component::update();
    }
}

// The footer says what the keys do on the focused row and tab: left and
// right change a value that steps with them and switch tabs elsewhere;
// select runs an action and changes any other row's value, and is left out
// with no row focused; up and down are left out on a tab with fewer than two
// rows to move between.
void MenuDocument::name_keys() {
    const MenuRow* row = focused_row();
    const RowBinding* binding = row != nullptr ? row->binding() : nullptr;
    const bool steps = binding != nullptr && binding->steps_with_arrows();
    const bool action =
        row != nullptr && row->element() != nullptr && !rmlAttributeText(*row->element(), kActionAttribute, "").empty();
    set_text(document_->GetElementById(kSidewaysPrompt), steps ? kChangeWord : kTabWord);
    set_text(document_->GetElementById(kSelectPrompt), action ? kSelectWord : kChangeWord);
    const MenuPane* pane = shown_pane();
    // Up and down are offered only when the shown tab has at least two rows. With one row, the
    // move keys get the unused class.
    offer_keys(kMoveKeys, pane != nullptr && pane->rows().size() > 1);
    offer_keys(kSelectKeys, row != nullptr);
}

void MenuDocument::offer_keys(const char* id, bool offered) {
    uidoc::Element* keys = document_->GetElementById(id);
    // The class is changed only when it disagrees with `offered`: offered with unused set, or not
    // offered with unused clear.
    if (keys != nullptr && keys->IsClassSet(kUnusedClass) == offered) {
        keys->SetClass(kUnusedClass, !offered);
    }
}

const MenuPane* MenuDocument::shown_pane() const {
    const int index = tab_bar_ != nullptr ? tab_bar_->current() : -1;
    // Any index outside the panes yields null, including -1 when there is no tab bar.
    return index >= 0 && index < static_cast<int>(panes_.size()) ? panes_[static_cast<std::size_t>(index)] : nullptr;
}

bool MenuDocument::handle_key(unsigned keycode) {
    if (!shown_) {
        return false;
    }
    switch (keycode) {
        case SDLK_RIGHT:
            step_sideways(+1);
            return true;
        case SDLK_LEFT:
            step_sideways(-1);
            return true;
        case SDLK_DOWN:
            focus_step(+1);
            return true;
        case SDLK_UP:
            focus_step(-1);
            return true;
        case SDLK_RETURN:
        case SDLK_SPACE:
        case SDLK_KP_ENTER:
            activate_focused(+1);
            return true;
        default:
            return false;
    }
}

bool MenuDocument::handle_button(std::uint16_t pressed) {
    if (!shown_) {
        return false;
    }
    // Only a word exactly equal to one button constant is handled; any other word returns false.
    switch (pressed) {
        case button::up:
            focus_step(-1);
            return true;
        case button::down:
            focus_step(+1);
            return true;
        case button::right:
            step_sideways(+1);
            return true;
        case button::left:
            step_sideways(-1);
            return true;
        // Circle closes the menu from the pad; handle_key has no matching close key.
        case button::circle:
            hide();
            return true;
        case button::cross:
            activate_focused(+1);
            return true;
        default:
            return false;
    }
}

void MenuDocument::step_sideways(int dir) {
    MenuRow* row = focused_row();
    // Left and right change the focused row's value when its binding steps with the arrows.
    // Otherwise select receives current plus dir as it is, and any bounds are left to the tab bar.
    if (row != nullptr && row->binding() != nullptr && row->binding()->steps_with_arrows()) {
        row->step(dir);
    } else if (tab_bar_ != nullptr) {
        tab_bar_->select(tab_bar_->current() + dir);
    }
}

void MenuDocument::focus_step(int dir) {
    if (context_ == nullptr) {
        return;
    }
    // Focus moves by feeding the context a Tab press and release, with Shift when moving up. The
    // document's own tab order picks the next element.
    const int modifiers = dir < 0 ? uidoc::Input::KM_SHIFT : 0;
    context_->ProcessKeyDown(uidoc::Input::KI_TAB, modifiers);
    context_->ProcessKeyUp(uidoc::Input::KI_TAB, modifiers);
    // The newly focused element is scrolled into view with the same nearest, instant alignment
    // that Component::focus uses.
    if (uidoc::Element* focused = context_->GetFocusElement()) {
        focused->ScrollIntoView(kNearest);
    }
}

void MenuDocument::activate_focused(int dir) {
    if (MenuRow* row = focused_row()) {
        // Activation is a forward step of +1, the same step a click gives.
        row->step(dir);
    }
}

MenuRow* MenuDocument::focused_row() const {
    uidoc::Element* focused = context_ != nullptr ? context_->GetFocusElement() : nullptr;
    for (MenuPane* pane : panes_) {
        // The first pane whose row contains the focused element wins.
        if (MenuRow* row = pane->row_containing(focused)) {
            return row;
        }
    }
    return nullptr;
}

void MenuDocument::on_tab_selected(int index) {
    if (document_ == nullptr) {
        return;
    }
    for (std::size_t i = 0; i < panes_.size(); ++i) {
        // Only the pane at index is shown. An index outside the range hides every pane.
        panes_[i]->set_shown(static_cast<int>(i) == index);
    }
    // The children are updated and the context laid out before the pane's first row is asked to
    // take focus.
    Component::update();
    context_->Update();
    const bool focused = index >= 0 && index < static_cast<int>(panes_.size()) &&
                         panes_[static_cast<std::size_t>(index)]->focus_first_row();
    // A tab with no row to focus lets go of the last tab's row, which the
    // select key would otherwise change out of sight.
    if (!focused) {
        if (uidoc::Element* kept = context_->GetFocusElement()) {
            kept->Blur();
        }
    }
}

bool MenuDocument::can_return_to_selector() const { return host_ != nullptr && host_->returnAvailable(); }

void MenuDocument::run_action(const std::string& action) {
    if (action == "return_to_select") {
        hide();
        // The menu closes even when returning is unavailable. The host is asked to return only
        // when it reports that a return is available.
        if (can_return_to_selector()) {
            host_->requestReturn();
        }
    } else if (action == "close") {
        hide();
    } else if (action == "quit") {
        // Ends the run the way closing the window does, so the session ends
        // with its quit reason and tears down before the process exits.
        keplin::info(kChannel, "quit from menu");
        SDL_Event quit{};
        quit.type = SDL_EVENT_QUIT;
        SDL_PushEvent(&quit);
    } else {
        keplin::error(kChannel, "menu row action=\"{}\" is unrecognised; the button does nothing", action);
    }
}

std::unique_ptr<RowBinding> MenuDocument::bind_debug_row(const std::string& key) {
    std::unique_ptr<RowBinding> binding = debug_rows_.bind(key);
    if (!binding) {
        ++unrecognised_;
        keplin::error(kChannel, "menu row \"{}\" names no verb or parameter of the title's debug menu", key);
    }
    return binding;
}

std::unique_ptr<RowBinding> MenuDocument::bind_row(uidoc::Element* row) {
    if (row == nullptr) {
        return nullptr;
    }
    // All three attributes are read. For the debug check, action takes priority over adjust. After
    // that, the checks run in the order action, then toggle, then adjust.
    const std::string action = rmlAttributeText(*row, kActionAttribute, "");
    const std::string toggle = rmlAttributeText(*row, "toggle", "");
    const std::string adjust = rmlAttributeText(*row, "adjust", "");
    const std::string& key = action.empty() ? adjust : action;
    // For example, action="debug:x" is bound through the debug rows and never reaches the action
    // branch below.
    if (key.starts_with(kDebugPrefix)) {
        return bind_debug_row(key);
    }
    if (!action.empty()) {
        std::function<bool()> available;
        // Only return_to_select carries an availability test; every other action leaves it empty.
        if (action == "return_to_select") {
            available = [this] { return can_return_to_selector(); };
        }
        return make_action_binding([this, action] { run_action(action); }, std::move(available));
    }
    if (!toggle.empty()) {
        if (ModRowModel::knows(toggle)) {
            // A known toggle binds to the host's mods, or to null when there is no host.
            return make_mod_toggle_binding(host_ != nullptr ? &host_->mods() : nullptr, toggle);
        }
        ++unrecognised_;
        keplin::error(kChannel, "menu row toggle=\"{}\" is unrecognised and inert ({} toggles exist)", toggle,
                      ModRowModel::toggle_count());
        return nullptr;
    }
    if (adjust.starts_with(kTitlePrefix)) {
        // The title prefix is stripped before the lookup, so adjust="title:k" looks up the setting
        // with key k. An unknown key falls through to the unrecognised count below.
        if (const psx::game::TitleIntSetting* setting = find_title_setting(adjust.substr(kTitlePrefix.size()))) {
            return make_title_setting_binding(setting, host_ != nullptr ? &host_->mods() : nullptr);
        }
    }
    ++unrecognised_;
    if (!adjust.empty()) {
        keplin::error(kChannel, "menu row adjust=\"{}\" is unrecognised and inert", adjust);
    } else {
        keplin::error(kChannel, "menu row has no action/toggle/adjust attribute; it is focusable but inert");
    }
    return nullptr;
}

void MenuDocument::on_row_clicked(MenuRow& row) {
    // A click focuses the row first, so the step lands on the same row the keys would act on.
    row.focus();
    row.step(+1);
}

int MenuDocument::row_count() const {
    int rows = 0;
    for (const MenuPane* pane : panes_) {
        rows += static_cast<int>(pane->rows().size());
    }
    return rows;
}

const psx::game::TitleIntSetting* MenuDocument::find_title_setting(std::string_view name) const {
    if (host_ == nullptr) {
        return nullptr;
    }
    for (const psx::game::TitleIntSetting& setting : host_->core().runtime.titleIntSettings()) {
        // Settings with a null key are skipped rather than compared.
        if (setting.key != nullptr && name == setting.key) {
            return &setting;
        }
    }
    return nullptr;
}

void MenuDocument::dump() const {
    // Writes the whole menu to the info log: the counts first, then every pane with its selected
    // and shown marks, then each row's description.
    keplin::info(kChannel, "MENU: {} tabs, {} panes, {} rows, {} readouts, {} unrecognised row(s)", tab_count(),
                 panes_.size(), row_count(), readout_count(), unrecognised_);
    for (std::size_t i = 0; i < panes_.size(); ++i) {
        const MenuPane& pane = *panes_[i];
        const bool selected = tab_bar_ != nullptr && static_cast<int>(i) == tab_bar_->current();
        keplin::info(kChannel, "  pane {}{}{}: {} row(s)", i, selected ? " [SELECTED]" : "",
                     pane.shown() ? " [shown]" : "", pane.rows().size());
        for (const MenuRow* row : pane.rows()) {
            keplin::info(kChannel, "    {}", row->describe());
        }
    }
}

}  // namespace psx::ui
