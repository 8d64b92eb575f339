#pragma once

#include <vector>

#include "ui/Component.h"
#include "ui/MenuRow.h"
#include "ui/RowBuilder.h"

namespace psx::ui {

// One pane of the menu: its select-button rows in document order, bound
// through the menu when the pane is built. A row whose binding is
// unavailable is taken out (display none) and is never part of the model.
// Only a pane carrying the pseudo-class "shown" is displayed and updated.
class MenuPane : public Component {
public:
    MenuPane(uidoc::Element* element, RowBuilder& builder);

    void update() override;
    void set_shown(bool on);
    bool shown() const;
    bool focus_first_row();
    MenuRow* row_containing(uidoc::Element* element) const;

    const std::vector<MenuRow*>& rows() const { return rows_; }

private:
    std::vector<MenuRow*> rows_;
};

}  // namespace psx::ui
