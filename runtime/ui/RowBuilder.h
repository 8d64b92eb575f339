#pragma once

#include <memory>

#include "ui/RowBinding.h"

namespace uidoc {
class Element;
}

namespace psx::ui {

class MenuRow;

// What a pane asks of the menu while it binds its rows: the binding of a
// row element (none for a row that changes nothing) and the row's click.
class RowBuilder {
public:
    virtual ~RowBuilder() = default;
    virtual std::unique_ptr<RowBinding> bind_row(uidoc::Element* row) = 0;
    virtual void on_row_clicked(MenuRow& row) = 0;
};

}  // namespace psx::ui
