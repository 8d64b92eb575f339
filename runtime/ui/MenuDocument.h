#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "ui/Component.h"
#include "ui/MenuHost.h"
#include "ui/MenuPane.h"
#include "ui/MenuReadouts.h"
#include "ui/MenuTabBar.h"
#include "ui/RowBuilder.h"
#include "ui/TitleDebugRows.h"

namespace psx::game {
struct TitleIntSetting;
}
namespace uidoc {
class Context;
class ElementDocument;
}  // namespace uidoc

namespace psx::ui {

// The in-game menu over the loaded "menu.rml": a tab strip whose tabs show
// panes of rows, live readouts and button prompts. It decides what every
// row changes, generates the title's setting, debug and about rows, runs
// the row actions and turns keys and pad buttons into navigation while it
// is shown. Built hidden; the overlay shows and hides it. Without a
// document the menu is empty and every operation does nothing.
class MenuDocument : public Component, public RowBuilder {
public:
    MenuDocument(uidoc::Context* context, uidoc::ElementDocument* document, MenuHost* host);

    // Reopens on the tab last used, its first row focused.
    void show();
    void hide();
    // The children, only while shown; once per displayed frame.
    void update() override;
    // An SDL keycode; true when the menu used it.
    bool handle_key(unsigned keycode);
    // A pad button bit; true when the menu used it.
    bool handle_button(std::uint16_t button);
    // Steps the focused row when it steps with the arrows, else switches tabs.
    void step_sideways(int dir);
    // Moves the focus along the tab order, backwards for dir < 0.
    void focus_step(int dir);
    void activate_focused(int dir);
    MenuRow* focused_row() const;
    void on_tab_selected(int index);
    void run_action(const std::string& action);
    int row_count() const;
    const psx::game::TitleIntSetting* find_title_setting(std::string_view name) const;
    // Logs the menu's structure and every row.
    void dump() const;

    std::unique_ptr<RowBinding> bind_row(uidoc::Element* row) override;
    void on_row_clicked(MenuRow& row) override;

    bool shown() const { return shown_; }
    int tab_count() const { return tab_bar_ != nullptr ? tab_bar_->tab_count() : 0; }
    MenuTabBar* tab_bar() const { return tab_bar_; }
    const std::vector<MenuPane*>& panes() const { return panes_; }
    std::int32_t readout_count() const { return readouts_ != nullptr ? readouts_->count() : 0; }
    std::int32_t unrecognised() const { return unrecognised_; }

private:
    void build_title_settings();
    void name_keys();
    // Leaves a group of the footer's keys out (class "unused") or offers it.
    void offer_keys(const char* id, bool offered);
    // The pane of the current tab, none without one.
    const MenuPane* shown_pane() const;
    std::unique_ptr<RowBinding> bind_debug_row(const std::string& key);
    bool can_return_to_selector() const;

    uidoc::Context* context_;
    uidoc::ElementDocument* document_;
    MenuHost* host_;
    TitleDebugRows debug_rows_;
    MenuTabBar* tab_bar_ = nullptr;
    MenuReadouts* readouts_ = nullptr;
    std::vector<MenuPane*> panes_;
    bool shown_ = false;
    std::int32_t unrecognised_ = 0;
};

}  // namespace psx::ui
