#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "psx/game/GameRuntime.h"
#include "psx/game/TitleDebugMenu.h"

namespace psx::host {

class PickerContent;

// The game runtime of the title picker's own machine, which runs no guest
// code. Its debug menu is how the debug server and the overlay drive the
// picker: the verbs leave requests that the picker takes at its next turn.
class PickerRuntime final : public psx::game::GameRuntime {
public:
    // The menu's section "Title Selection": picker, pick and select.
    class Menu final : public psx::game::TitleDebugMenu {
    public:
        explicit Menu(PickerRuntime& runtime);
    };

    // The step words of "select", before the panels' slugs.
    static constexpr std::array<std::string_view, 2> kSteps{"left", "right"};

    PickerRuntime();
    PickerRuntime(const PickerRuntime&) = delete;
    PickerRuntime& operator=(const PickerRuntime&) = delete;

    int panelCount() const;
    // The empty string outside the panels or without content.
    std::string panelSlug(int i) const;
    std::string listing() const;
    // Replies, as the menu gives them back.
    std::string pick(std::string_view name);
    std::string select(std::string_view which);

    void registerOverrides(Game&) override {}
    const psx::game::TitleDebugMenu& debugMenu() const override { return menu; }

    Menu menu;
    const PickerContent* content = nullptr;  // bound by a picker session
    std::optional<std::string> pendingPick;
    std::optional<int> pendingFocus;
    int pendingSteps = 0;
};

}  // namespace psx::host
