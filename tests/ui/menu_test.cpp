// The in-game menu over the authored menu.rml: what it binds, how it is
// navigated, what its rows change and what the debug and about tabs show.
#include <gtest/gtest.h>

#include <SDL3/SDL_keycode.h>

#include "config/knob_testing.h"
#include "menu_fixture.h"
#include "psx/config/config.h"
#include "psx/host/build_id.h"
#include "psx/input/pad_buttons.h"
#include "support/files.h"
#include "ui/ModRowModel.h"

namespace menutest {
namespace {

namespace button = psx::input::button;
using knobtesting::RuntimeValue;
using testsupport::anyLineContains;
using testsupport::linesStartingWith;

// The index of the pane that is shown, -1 for none.
int shownPane(const psx::ui::MenuDocument& menu) {
    // Scans in pane order and returns the first shown pane, so if two were shown at once the lower
    // index would win.
    for (std::size_t i = 0; i < menu.panes().size(); ++i) {
        if (menu.panes()[i]->shown()) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

TEST_F(MenuTest, TheAuthoredMenuBindsEveryRowOfItsFourTabs) {
    game->mods.cropOffered = true;
    game->mods.depthOffered = true;
    // Both capabilities are offered before the build so the widescreen and depth rows count as
    // bound and stay visible; only the rows named in the loop below are hidden.
    const std::vector<std::string> lines = buildAuthored(game.get());
    // Settings: six toggles but fps60 (the title does not interpolate) and
    // two title settings; game: close and quit (no selector to return to);
    // debug: two warp levels and Go, four parameters and three verbs.
    EXPECT_TRUE(anyLineContains(lines, "[rmlui] menu built: 4 tabs, 4 panes, 20 rows, 3 readouts")) << lines.front();
    EXPECT_FALSE(anyLineContains(lines, "unrecognised"));
    EXPECT_TRUE(linesStartingWith(lines, "[rmlui:error]").empty());
    EXPECT_EQ(menu->unrecognised(), 0);
    EXPECT_FALSE(menu->shown());
    EXPECT_FALSE(document()->IsVisible());

    std::vector<uidoc::Element*> rows;
    document()->GetElementsByTagName(rows, "select-button");
    for (uidoc::Element* element : rows) {
        const std::string* action = element->GetAttribute("action");
        const std::string* toggle = element->GetAttribute("toggle");
        // A row is hidden exactly when it is the return row (no returnable session here) or the
        // fps60 toggle; every other row must keep a display other than none.
        const bool removed =
            (action != nullptr && *action == "return_to_select") || (toggle != nullptr && *toggle == "fps60");
        // The failure message names the row by its action, else its toggle, else its adjust key,
        // so every authored row is expected to carry one of the three.
        EXPECT_EQ(element->GetComputedStyle().display == uidoc::Display::None, removed)
            << (action   ? *action
                : toggle ? *toggle
                         : *element->GetAttribute("adjust"));
    }
}

// Three tabs over two panes leave tab index 2 with no pane to pair with.
TEST_F(MenuTest, ATabStripThatDoesNotPairWithThePanesIsReportedAndItsExtraTabShowsNothing) {
    const std::vector<std::string> lines = buildBody(
        "<tab-bar><tab>A</tab><tab>B</tab><tab>C</tab></tab-bar>"
        "<pane><select-button action=\"close\"><key>Close</key><value></value></select-button></pane>"
        "<pane><select-button action=\"quit\"><key>Quit</key><value></value></select-button></pane>",
        game.get());
    EXPECT_TRUE(anyLineContains(
        lines, "[rmlui:error] menu document mismatch: 3 <tab> vs 2 <pane>; 1 of them pair with nothing"));
    menu->show();
    menu->step_sideways(+1);
    menu->step_sideways(+1);
    // Two steps right from tab 0 reach the unpaired third tab, and the check below shows that no
    // pane is shown for it.
    EXPECT_EQ(menu->tab_bar()->current(), 2);
    EXPECT_EQ(shownPane(*menu), -1);
}

TEST_F(MenuTest, KeysAndButtonsNavigateOnlyWhileShownAndTheMenuReopensOnItsLastTab) {
    game->mods.cropOffered = true;
    buildAuthored(game.get());
    // While the menu is hidden, both handlers return false so the key or button can go to whatever
    // else reads input.
    EXPECT_FALSE(menu->handle_key(SDLK_DOWN)) << "hidden, nothing is taken";
    EXPECT_FALSE(menu->handle_button(button::down));

    menu->show();
    // The first show opens on tab 0 with focus on its first row, the aspect toggle.
    EXPECT_EQ(shownPane(*menu), 0);
    EXPECT_EQ(menu->focused_row(), row("toggle", "aspect"));
    EXPECT_TRUE(menu->handle_key(SDLK_DOWN));
    EXPECT_EQ(menu->focused_row(), row("toggle", "widescreen"));
    EXPECT_TRUE(menu->handle_button(button::up));
    EXPECT_EQ(menu->focused_row(), row("toggle", "aspect"));

    EXPECT_TRUE(menu->handle_key(SDLK_RIGHT)) << "a toggle does not step with the arrows: the tab switches";
    EXPECT_EQ(shownPane(*menu), 1);
    EXPECT_EQ(menu->focused_row(), row("action", "close"));
    // Circle is taken on the focused close row and leaves the menu hidden with no element focused
    // in the context.
    EXPECT_TRUE(menu->handle_button(button::circle));
    EXPECT_FALSE(menu->shown());
    EXPECT_EQ(context->GetFocusElement(), nullptr);

    menu->show();
    // Reopening keeps the tab and the focused row that were current when the menu closed.
    EXPECT_EQ(menu->tab_bar()->current(), 1);
    EXPECT_EQ(menu->focused_row(), row("action", "close"));
    // From tab 1, two steps left go to 0 and then wrap to 3, the last of the four tabs; one step
    // right from 3 wraps back to 0.
    EXPECT_TRUE(menu->handle_key(SDLK_LEFT));
    EXPECT_TRUE(menu->handle_key(SDLK_LEFT)) << "left of the first tab is the last";
    EXPECT_EQ(menu->tab_bar()->current(), 3);
    EXPECT_TRUE(menu->handle_key(SDLK_RIGHT));
    EXPECT_EQ(menu->tab_bar()->current(), 0);

    // Buttons the menu does not bind, including an empty mask of 0, come back untaken.
    for (std::uint16_t untaken : {button::triangle, button::square, button::start, button::select, std::uint16_t{0}}) {
        EXPECT_FALSE(menu->handle_button(untaken)) << untaken;
    }
    // Escape is not taken by the menu itself, so its handler returns false even while the menu is
    // shown.
    EXPECT_FALSE(menu->handle_key(SDLK_ESCAPE));
}

TEST_F(MenuTest, SidewaysStepsSettingParameterAndWarpRowsInPlace) {
    buildAuthored(game.get());
    menu->show();
    struct Case {
        const char* attribute;
        const char* key;
        int tab;
        std::string before;
        std::string after;
    };
    // Each case names a row that steps on the arrows: the zoom setting goes from 4% to 8%, a debug
    // parameter from 1 to 2, and the first warp level from Shore to the next place, Empty.
    const Case cases[] = {
        {"adjust", "title:zoom", 0, "4%", "8%"},
        {"adjust", "debug:0:0", 2, "1", "2"},
        {"adjust", "debug:warp:0", 2, "Shore", "Empty"},
    };
    for (const Case& c : cases) {
        // The tab is selected first so the row being focused lies in the shown pane; focus on a
        // row of a hidden pane would fail the assertion.
        menu->tab_bar()->select(c.tab);
        psx::ui::MenuRow* stepped = row(c.attribute, c.key);
        ASSERT_TRUE(stepped->focus());
        EXPECT_EQ(valueOf(stepped), c.before) << c.key;
        EXPECT_TRUE(menu->handle_key(SDLK_RIGHT));
        // An unchanged tab index proves the right arrow went to the row and not to the tab strip.
        EXPECT_EQ(menu->tab_bar()->current(), c.tab) << c.key << " stepped instead of switching tabs";
        EXPECT_EQ(valueOf(stepped), c.after) << c.key;
    }
}

// The footer names what the arrows and the select button do on the focused
// row, on every tab; each row's label and value lie apart, the label first.
TEST_F(MenuTest, TheFooterSaysWhatTheKeysDoOnTheFocusedRowAndEveryRowReadsClearly) {
    buildAuthored(game.get());
    menu->show();
    const auto footer = [&] {
        // update rewrites both prompts for the row now focused, so the text is read after it and
        // not before.
        menu->update();
        return byId("sideways_prompt")->GetInnerRML() + " / " + byId("select_prompt")->GetInnerRML();
    };
    struct Case {
        const char* attribute;
        const char* key;
        int tab;
        const char* words;
    };
    // Toggles and actions switch tabs on the arrows and so read "Tab"; adjust rows, which step in
    // place, read "Change".
    const Case cases[] = {
        {"toggle", "aspect", 0, "Tab / Change"},     {"adjust", "title:zoom", 0, "Change / Change"},
        {"action", "close", 1, "Tab / Select"},      {"adjust", "debug:warp:0", 2, "Change / Change"},
        {"action", "debug:warp", 2, "Tab / Select"}, {"adjust", "debug:0:0", 2, "Change / Change"},
        {"action", "debug:0", 2, "Tab / Select"},
    };
    for (const Case& c : cases) {
        menu->tab_bar()->select(c.tab);
        psx::ui::MenuRow* focused = row(c.attribute, c.key);
        ASSERT_TRUE(focused->focus()) << c.key;
        EXPECT_EQ(footer(), c.words) << c.key;
        const int tab = menu->tab_bar()->current();
        menu->handle_key(SDLK_RIGHT);
        // The right arrow must switch tabs exactly when the sideways prompt begins with "Tab", so
        // the footer never promises what the key does not do.
        EXPECT_EQ(menu->tab_bar()->current() != tab, std::string(c.words).starts_with("Tab")) << c.key;
        // Reselecting the case's tab undoes any switch before the next case focuses its row.
        menu->tab_bar()->select(c.tab);
    }

    for (int tab = 0; tab < menu->tab_count(); ++tab) {
        menu->tab_bar()->select(tab);
        menu->update();
        // The context update lays the rows out, which the border boxes read below need.
        context->Update();
        std::vector<uidoc::Element*> rows;
        document()->GetElementsByTagName(rows, "select-button");
        for (uidoc::Element* element : rows) {
            const uidoc::Element* key = element->QuerySelector("key");
            const uidoc::Element* value = element->QuerySelector("value");
            // Hidden rows, rows outside the selected pane and rows with an empty value have no
            // laid-out pair to compare, so they are skipped.
            if (element->GetComputedStyle().display == uidoc::Display::None || !menu->panes()[tab]->contains(element) ||
                value->GetInnerRML().empty()) {
                continue;
            }
            // The label's right edge plus 8 pixels must still lie left of the value, keeping a
            // visible gap between them.
            EXPECT_LT(key->GetBorderBox().Right() + 8, value->GetBorderBox().Left())
                << key->GetInnerRML() << " | " << value->GetInnerRML();
        }
    }
}

// A tab without rows (the about tab) offers neither the select key nor up
// and down, and the select key there changes no row of the tab left behind.
TEST_F(MenuTest, OnATabWithoutRowsTheFooterOffersOnlyTheKeysThatWorkAndSelectReachesNoHiddenRow) {
    buildAuthored(game.get());
    menu->show();
    const auto offered = [&](const char* id) {
        menu->update();
        const uidoc::Element* keys = byId(id);
        // A prompt counts as offered when its element exists and does not carry the "unused"
        // class.
        return keys != nullptr && !keys->IsClassSet("unused");
    };
    ASSERT_TRUE(row("toggle", "aspect")->focus());
    EXPECT_TRUE(offered("move_keys"));
    EXPECT_TRUE(offered("select_keys"));

    const std::int32_t aspect = game->mods.aspect;
    // Tab 3 is the about tab, the one pane without rows.
    menu->tab_bar()->select(3);
    ASSERT_TRUE(menu->panes()[3]->rows().empty()) << "the about tab";
    EXPECT_FALSE(offered("move_keys"));
    EXPECT_FALSE(offered("select_keys"));
    EXPECT_EQ(byId("sideways_prompt")->GetInnerRML(), "Tab");
    // The context update applies the class change, so the computed style below reflects the
    // "unused" marking.
    context->Update();
    ASSERT_NE(byId("select_keys"), nullptr);
    EXPECT_EQ(byId("select_keys")->GetComputedStyle().display, uidoc::Display::None) << "the style leaves it out";
    // Return is still taken on the about tab, but it must reach no row, including the aspect row
    // focused on tab 0 before the switch.
    EXPECT_TRUE(menu->handle_key(SDLK_RETURN));
    EXPECT_EQ(game->mods.aspect, aspect) << "the settings tab's focused row was changed out of sight";

    // Going back to a tab with rows makes both prompt groups offered again.
    menu->tab_bar()->select(1);
    EXPECT_TRUE(offered("move_keys")) << "the game tab's two rows";
    EXPECT_TRUE(offered("select_keys"));
}

TEST_F(MenuTest, ActionsHideTheMenuAndOnlyAReturnableSessionIsAskedToReturn) {
    game->sessionRun.setReturnAvailable(true);
    const std::vector<std::string> lines = buildAuthored(game.get());
    // With a returnable session, the return_to_select row stays bound and is counted among the
    // rows.
    EXPECT_TRUE(anyLineContains(lines, "19 rows")) << "return_to_select is offered";
    menu->show();
    menu->run_action("close");
    EXPECT_FALSE(menu->shown());
    menu->show();
    // Both actions hide the menu; only return_to_select also leaves a return request on the
    // session.
    menu->run_action("return_to_select");
    EXPECT_FALSE(menu->shown());
    EXPECT_TRUE(game->sessionRun.returnRequested());

    // An unknown action name is reported in the log and changes nothing else.
    const std::vector<std::string> unknown = testsupport::captureLines("", [&] { menu->run_action("dance"); });
    EXPECT_TRUE(
        anyLineContains(unknown, "[rmlui:error] menu row action=\"dance\" is unrecognised; the button does nothing"));
}

TEST_F(MenuTest, TheDumpListsEveryRowAndMarksTheInertOnes) {
    // Five rows cover one bound action and four kinds of bad binding: no attribute, an unknown
    // toggle, a debug key naming no verb, and an unknown title setting.
    const std::vector<std::string> built = buildBody(
        "<tab-bar><tab>A</tab></tab-bar><pane>"
        "<select-button action=\"close\"><key>Close</key><value></value></select-button>"
        "<select-button><key>Nothing</key><value>here</value></select-button>"
        "<select-button toggle=\"turbo\"><key>Turbo</key><value></value></select-button>"
        "<select-button adjust=\"debug:9\"><key>Nine</key><value></value></select-button>"
        "<select-button adjust=\"title:nope\"><key>Nope</key><value></value></select-button>"
        "</pane>",
        game.get());
    EXPECT_TRUE(anyLineContains(
        built, "[rmlui:error] menu row has no action/toggle/adjust attribute; it is focusable but inert"));
    EXPECT_TRUE(
        anyLineContains(built, "[rmlui:error] menu row toggle=\"turbo\" is unrecognised and inert (6 toggles exist)"));
    EXPECT_TRUE(anyLineContains(
        built, "[rmlui:error] menu row \"debug:9\" names no verb or parameter of the title's debug menu"));
    EXPECT_TRUE(anyLineContains(built, "[rmlui:error] menu row adjust=\"title:nope\" is unrecognised and inert"));
    EXPECT_TRUE(anyLineContains(built, "5 rows, 0 readouts, with the unrecognised rows reported above"));

    const std::vector<std::string> dump = testsupport::captureLines("", [&] { menu->dump(); });
    // The dump prints one header, one pane line and one line per row, so five rows give seven
    // lines; only the first five are checked word for word.
    ASSERT_EQ(dump.size(), 7u);
    EXPECT_EQ(dump[0], "[rmlui] MENU: 1 tabs, 1 panes, 5 rows, 0 readouts, 4 unrecognised row(s)");
    EXPECT_EQ(dump[1], "[rmlui]   pane 0 [SELECTED] [shown]: 5 row(s)");
    EXPECT_EQ(dump[2], "[rmlui]     action=\"close\" \"Close\" = \"\"");
    // A row with no binding attribute is listed under the INERT label with an empty value.
    EXPECT_EQ(dump[3], "[rmlui]     INERT=\"\" \"Nothing\" = \"here\"   <-- NO BINDING (inert)");
    EXPECT_EQ(dump[4], "[rmlui]     toggle=\"turbo\" \"Turbo\" = \"\"   <-- NO BINDING (inert)");
}

TEST_F(MenuTest, ToggleRowsCycleTheirSettingAndSaveIt) {
    testsupport::ScratchDirectory scratch("menu-settings");
    // The settings file is pointed into a scratch directory so the save below is written there and
    // read back.
    RuntimeValue settings("ORVANTA_SETTINGS", (scratch / "settings.ini").string());
    keplin::cvar::VarBase& aspectVar = *keplin::cvar::find("aspect");
    ASSERT_TRUE(aspectVar.apply("3", keplin::cvar::Layer::settings));
    // reload picks up the aspect value of 3 just applied to the settings layer, which the row
    // shows as Auto.
    game->mods.reload();
    buildAuthored(game.get());
    psx::ui::MenuRow* aspect = row("toggle", "aspect");
    aspect->update();
    EXPECT_EQ(valueOf(aspect), "Auto");
    // Stepping forward from 3 wraps to 0, shown as Vanilla, and the new value is written to the
    // settings file.
    aspect->step(+1);
    EXPECT_EQ(valueOf(aspect), "Vanilla");
    EXPECT_EQ(game->mods.aspect, 0);
    EXPECT_NE(testsupport::readText(scratch / "settings.ini").find("aspect = 0"), std::string::npos);

    psx::ui::MenuRow* ires = row("toggle", "ires");
    game->mods.ires = -1;
    ires->update();
    EXPECT_EQ(valueOf(ires), "Vanilla") << "out of range shows the fallback";
    // ires -1 is out of range and shows the fallback; a step even with -1 moves forward, to 0,
    // which reads as Auto.
    ires->step(-1);
    EXPECT_EQ(valueOf(ires), "Auto") << "a toggle steps forward whatever the direction";
    // Both knobs' settings layers are cleared so later tests do not inherit this test's values.
    aspectVar.clear(keplin::cvar::Layer::settings);
    keplin::cvar::find("ires")->clear(keplin::cvar::Layer::settings);
}

TEST(ModRowModel, ValueTextsFallBackAndFollowTheCapabilities) {
    Mods mods;
    struct Case {
        const char* name;
        std::int32_t Mods::*field;
        std::int32_t value;
        bool capable;
        const char* text;
    };
    // An out-of-range aspect falls back to Vanilla; widescreen 1 reads Crop only when crop is
    // offered; a depth of 5 still reads On.
    const Case cases[] = {
        {"aspect", &Mods::aspect, 7, false, "Vanilla"},
        {"widescreen", &Mods::widescreen, 1, true, "Crop"},
        {"widescreen", &Mods::widescreen, 1, false, "Extend"},
        {"depth", &Mods::depth, 5, false, "On"},
        {"fps60", &Mods::fps60, 1, true, "On"},
    };
    for (const Case& c : cases) {
        mods.*c.field = c.value;
        // The crop and interpolation capabilities are set together from one flag per case.
        mods.cropOffered = mods.interpolates = c.capable;
        std::string text;
        EXPECT_TRUE(psx::ui::ModRowModel::value_text(mods, c.name, text)) << c.name;
        EXPECT_EQ(text, c.text) << c.name << " at " << c.value;
    }
    // With every capability withdrawn, the three rows that need one report unavailable while
    // aspect, which needs none, stays available.
    mods.cropOffered = mods.interpolates = mods.depthOffered = false;
    for (const char* needsACapability : {"widescreen", "fps60", "depth"}) {
        EXPECT_FALSE(psx::ui::ModRowModel::available(mods, needsACapability)) << needsACapability;
    }
    EXPECT_TRUE(psx::ui::ModRowModel::available(mods, "aspect"));
    mods.widescreen = 0;
    psx::ui::ModRowModel::toggle(mods, "widescreen");
    EXPECT_EQ(mods.widescreen, 0) << "without the capability the toggle does nothing";
    std::string text;
    // An unknown toggle name yields false from value_text rather than any text.
    EXPECT_FALSE(psx::ui::ModRowModel::value_text(mods, "turbo", text));
    EXPECT_EQ(psx::ui::ModRowModel::toggle_count(), 6);
}

TEST(ModRowModel, FullscreenFlipsTheKnobOverAnEnvironmentValue) {
    keplin::cvar::VarBase& knob = *keplin::cvar::find("fullscreen");
    // The knob is set on the environment layer, so the menu must change a value it did not set
    // itself.
    ASSERT_TRUE(knob.apply("1", keplin::cvar::Layer::env));
    Mods mods;
    std::string text;
    psx::ui::ModRowModel::value_text(mods, "fullscreen", text);
    EXPECT_EQ(text, "On");
    psx::ui::ModRowModel::toggle(mods, "fullscreen");
    // After the toggle the config reads off and the environment layer is gone, so it can no longer
    // override the new value.
    EXPECT_FALSE(psx::config::fullscreen());
    EXPECT_FALSE(knob.has(keplin::cvar::Layer::env)) << "the environment value is dropped";
    psx::ui::ModRowModel::value_text(mods, "fullscreen", text);
    EXPECT_EQ(text, "Off");
    // The settings layer is cleared so later tests start from the knob's default.
    knob.clear(keplin::cvar::Layer::settings);
}

TEST_F(MenuTest, TitleSettingRowsStepAlongTheirGridIntoTheSettingsLayer) {
    buildAuthored(game.get());
    psx::ui::MenuRow* zoom = row("adjust", "title:zoom");
    EXPECT_EQ(textOf(zoom->element()->QuerySelector("key")), "Zoom & pan");
    struct Case {
        long value;
        int dir;
        long stored;
    };
    // Zoom steps on a grid of 4: 5 up goes to 8, 9 up stays at 8, 6 down goes to 4, and 2 down
    // goes to 0; each result is stored on the settings layer and shown with a percent sign.
    for (const Case& c : {Case{5, +1, 8}, Case{9, +1, 8}, Case{6, -1, 4}, Case{2, -1, 0}}) {
        runtime.zoom.set(c.value, keplin::cvar::Layer::settings);
        zoom->step(c.dir);
        EXPECT_EQ(runtime.zoom.value(keplin::cvar::Layer::settings), c.stored) << c.value << " by " << c.dir;
        EXPECT_EQ(valueOf(zoom), std::to_string(c.stored) + "%");
    }
    runtime.pinned.set(7, keplin::cvar::Layer::settings);
    row("adjust", "title:pinned")->step(+1);
    EXPECT_EQ(runtime.pinned.value(keplin::cvar::Layer::settings), 2) << "a step of 0 stores the minimum";
}

TEST_F(MenuTest, TheAboutTabNamesTheTitleTheProductItsLinesAndTheBuild) {
    buildAuthored(game.get());
    std::vector<uidoc::Element*> lines;
    byId("about")->GetElementsByTagName(lines, "p");
    // The about pane holds exactly four paragraphs: title with serial, product line, description
    // and build.
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(textOf(lines[0]), "Fixture (TEST_000.01)");
    EXPECT_EQ(textOf(lines[1]), "Fixtures, a native port on orvanta");
    EXPECT_TRUE(lines[1]->IsClassSet("hint"));
    EXPECT_EQ(textOf(lines[2]), "A title for the menu tests.");
    EXPECT_EQ(textOf(lines[3]), std::string("Build ") + psx::host::kBuildId);
}

TEST_F(MenuTest, ATitleWithoutDebugRoutesSaysSo) {
    testsupport::NullRuntime bare;
    // A game over a bare runtime has no debug routes and no title settings, which the checks below
    // depend on.
    Game plain(bare);
    buildAuthored(&plain);
    std::vector<uidoc::Element*> hint;
    byId("title_debug")->GetElementsByTagName(hint, "p");
    ASSERT_EQ(hint.size(), 1u);
    EXPECT_EQ(textOf(hint[0]), "This title declares no debug routes.");
    EXPECT_TRUE(hint[0]->IsClassSet("hint"));
    // With no settings to insert, the title settings element keeps no children.
    EXPECT_EQ(byId("title_settings")->GetNumChildren(), 0) << "no settings: the element stays as written";
}

TEST_F(MenuTest, TheDebugTabHeadsItsSectionsAndSendsWhatItsRowsShow) {
    buildAuthored(game.get());
    std::vector<uidoc::Element*> headings;
    byId("title_debug")->GetElementsByTagName(headings, "div");
    // The first two div elements under the debug section are its headings, Warp and Tools; the
    // second is spaced from what is above it.
    ASSERT_GE(headings.size(), 2u);
    EXPECT_EQ(textOf(headings[0]), "Warp");
    EXPECT_EQ(textOf(headings[1]), "Tools");
    EXPECT_TRUE(headings[1]->IsClassSet("spaced"));

    psx::ui::MenuRow* count = row("adjust", "debug:0:0");
    // Stepping the count down from its start leaves it absent, shown as "-", and running the verb
    // then sends no value for it.
    count->step(-1);
    EXPECT_EQ(valueOf(count), "-");
    row("action", "debug:0")->step(+1);
    ASSERT_EQ(runtime.ran.size(), 1u);
    EXPECT_FALSE(runtime.ran[0].values[0].present) << "an absent parameter sends the bare verb";
    EXPECT_EQ(textOf(byId("debug_status")), "spawned");
    // Stepping down once more from absent lands on 3.
    count->step(-1);
    EXPECT_EQ(valueOf(count), "3");

    psx::ui::MenuRow* address = row("adjust", "debug:1:0");
    // 255 steps up from the start show the address in hex as 0xFF.
    for (int i = 0; i < 255; ++i) {
        address->step(+1);
    }
    EXPECT_EQ(valueOf(address), "0xFF");
    // A separate TitleDebugRows over the same hooks keeps its own values, so its poke line,
    // stepped the same way, reads 0xFF as well.
    psx::ui::TitleDebugRows rows(&game->hooks, {});
    for (int i = 0; i < 255; ++i) {
        rows.step(1, 0, +1);
    }
    EXPECT_EQ(rows.line(1), "poke 0xFF");

    psx::ui::MenuRow* direction = row("adjust", "debug:2:0");
    // Named values show their number and name; value 2 has an empty name and shows the number
    // alone.
    direction->step(+1);
    EXPECT_EQ(valueOf(direction), "1 - North");
    direction->step(+1);
    EXPECT_EQ(valueOf(direction), "2") << "an empty name shows the number";
    EXPECT_EQ(valueOf(row("adjust", "debug:2:1")), "calm");
    EXPECT_EQ(valueOf(row("adjust", "debug:2:2")), "-");
    // This separate instance never stepped direction, so its line keeps 0; the text parameter
    // comes last on the line.
    EXPECT_EQ(rows.line(2), "face 0 calm") << "a text parameter ends the line";
    row("action", "debug:2")->update();
    EXPECT_EQ(valueOf(row("action", "debug:2")), "→");
    // Once the runtime refuses the face verb, the action row's value changes from the arrow to
    // "unavailable" on its next update.
    runtime.faceRefusal = "not now";
    row("action", "debug:2")->update();
    EXPECT_EQ(valueOf(row("action", "debug:2")), "unavailable");

    // A line that names no debug verb is logged with the runtime's reason and runs nothing.
    const std::vector<std::string> lines = testsupport::captureLines("", [&] { rows.send("dance 3"); });
    EXPECT_TRUE(anyLineContains(lines, "[rmlui] debug menu 'dance 3': not a debug verb: dance 3"));
}

TEST_F(MenuTest, DebugKeysBindOnlyWhatTheyName) {
    psx::ui::TitleDebugRows rows(&game->hooks, {});
    struct Case {
        const char* key;
        bool binds;
    };
    // Keys bind only with a known verb and, if given, a parameter index that exists: a leading
    // zero is accepted, while a trailing colon, a sign, a space, an index past the verb's
    // parameters, an unknown verb, an overflowing number, a third warp level or extra text after
    // warp all fail.
    for (const Case& c : {Case{"debug:2:01", true}, Case{"debug:2", true}, Case{"debug:2:", false},
                          Case{"debug:+2", false}, Case{"debug:2:3", false}, Case{"debug:5", false},
                          Case{"debug: 2", false}, Case{"debug:99999999999999999999", false}, Case{"debug:warp", true},
                          Case{"debug:warp:1", true}, Case{"debug:warp:2", false}, Case{"debug:warpx", false}}) {
        EXPECT_EQ(rows.bind(c.key) != nullptr, c.binds) << c.key;
    }
    // Without hooks no key binds and no debug markup is produced.
    psx::ui::TitleDebugRows none(nullptr, {});
    EXPECT_EQ(none.bind("debug:0"), nullptr);
    EXPECT_TRUE(none.debugMarkup().empty());
}

TEST_F(MenuTest, WarpRowsWalkThePlaceTreeAndSendTheChosenPath) {
    std::vector<std::string> replies;
    psx::ui::TitleDebugRows rows(&game->hooks, [&](const std::string& reply) { replies.push_back(reply); });
    EXPECT_EQ(rows.warpText(0), "Shore");
    EXPECT_EQ(rows.warpText(1), "Shore 1");
    // Stepping the second level and then the first resets the second to its first place under the
    // new first level.
    rows.warpStep(1, +1);
    // One step down from Shore, the first place, wraps to the last, Peak, which the later warp
    // path shows as index 3.
    rows.warpStep(0, -1);
    EXPECT_EQ(rows.warpText(0), "Peak");
    EXPECT_EQ(rows.warpText(1), "Peak 1") << "a step above resets the levels below";
    EXPECT_TRUE(rows.warpAvailable());
    rows.warpGo();
    EXPECT_EQ(replies.back(), "arrived");

    // Two steps down from Peak at 3 reach Empty at 1, a place with no second level, so the second
    // row shows "-" and warp is unavailable.
    rows.warpStep(0, -2);
    EXPECT_EQ(rows.warpText(0), "Empty");
    EXPECT_EQ(rows.warpText(1), "-");
    EXPECT_FALSE(rows.warpAvailable());
    rows.warpStep(1, +1);
    // With nothing under Empty, stepping the second level still shows "-".
    EXPECT_EQ(rows.warpText(1), "-");

    // Two steps up return to Peak, so the refused warp below is logged with the path 3/0.
    rows.warpStep(0, +2);
    runtime.warpRefusal = "busy";
    EXPECT_FALSE(rows.warpAvailable());
    const std::vector<std::string> lines = testsupport::captureLines("", [&] { rows.warpGo(); });
    EXPECT_TRUE(anyLineContains(lines, "[rmlui] debug menu 'warp 3/0': refused: busy"));
}

TEST_F(MenuTest, ReadoutsShowTheVideoSizesTheTitlesValuesAndTheLastReply) {
    buildAuthored(game.get());
    EXPECT_EQ(menu->readout_count(), 3);
    menu->show();
    menu->update();
    const std::string video = textOf(byId("video_readout"));
    // The render width is left unchecked; the height of 240, the 960x720 window and the scale are
    // fixed.
    EXPECT_TRUE(video.starts_with("render ") && video.ends_with("x240 · window 960x720 · internal 1x")) << video;
    EXPECT_EQ(textOf(byId(psx::ui::TitleDebugRows::readoutId(0))), "frame: 7");

    // The resolution row and the readout name the same scale: "Auto"
    // follows the 720-line window, "Vanilla" is the console's own.
    struct Scale {
        std::int32_t ires;
        const char* row;
        const char* internal;
    };
    const std::int32_t kept = game->mods.ires;
    // Auto gives 3x because the 720-line window over 240 lines is 3; the other settings map
    // straight to their own factor.
    for (const Scale& c : {Scale{0, "Auto", "internal 3x"}, Scale{1, "Vanilla", "internal 1x"},
                           Scale{2, "X2", "internal 2x"}, Scale{4, "X4", "internal 4x"}}) {
        game->mods.ires = c.ires;
        menu->update();
        EXPECT_EQ(valueOf(row("toggle", "ires")), c.row);
        EXPECT_TRUE(textOf(byId("video_readout")).ends_with(c.internal)) << c.row;
    }
    // The ires value is restored before the menu is rebuilt without a game.
    game->mods.ires = kept;

    // The menu is dropped before its context is removed, then both are rebuilt with no game, so
    // the readout shows its defaults.
    menu.reset();
    uidoc::RemoveContext("menu");
    context = uidoc::CreateContext("menu", {960, 720});
    buildAuthored(nullptr);
    menu->show();
    menu->update();
    EXPECT_EQ(textOf(byId("video_readout")), "render 320x240 · window 0x0 · internal 1x");
}

TEST_F(MenuTest, PromptsNameTheirButtonAndRedrawOnlyWhenTheDeviceFamilyChanges) {
    // Two glyphs name the same button by different spellings; the third names no button and keeps
    // its authored text.
    const std::vector<std::string> lines = buildBody(
        "<glyph button=\"sq\">?</glyph><glyph button=\"square\">?</glyph><glyph button=\"triangle2\">kept</glyph>",
        game.get());
    EXPECT_TRUE(
        anyLineContains(lines, "[rmlui:error] menu prompt button=\"triangle2\" names no PSX button; it shows nothing"));
    std::vector<uidoc::Element*> glyphs;
    document()->GetElementsByTagName(glyphs, "glyph");
    menu->show();
    menu->update();
    // The first two glyphs show the same prompt, which has replaced the placeholder.
    EXPECT_EQ(textOf(glyphs[0]), textOf(glyphs[1]));
    EXPECT_NE(textOf(glyphs[0]), "?");
    EXPECT_EQ(textOf(glyphs[2]), "kept");

    const std::string keyboard = textOf(glyphs[0]);
    // Noting a PS4 pad changes the device family, so the next update redraws the prompts.
    game->input.glyphs().noteGamepad(SDL_GAMEPAD_TYPE_PS4);
    const std::vector<std::string> redrawn = testsupport::captureLines("rmlui", [&] {
        menu->update();
        menu->update();
    });
    EXPECT_NE(textOf(glyphs[0]), keyboard);
    // Two updates after one family change log exactly two redraws, one for each of the two bound
    // glyphs, so the second update writes nothing.
    EXPECT_EQ(linesStartingWith(redrawn, "[rmlui] text glyph = ").size(), 2u) << "each prompt written once";
}

}  // namespace
}  // namespace menutest
