/*
 * Builds a pane's rows from its select-button elements, asking the RowBuilder for each row's
 * binding and routing every row click back to that builder. Rows whose binding reports itself
 * unavailable are hidden and kept out of rows_, so focusing and lookups only ever see the rest.
 * The element's "shown" pseudo-class decides whether the pane is displayed and whether its
 * children update.
 */
#include "ui/MenuPane.h"

#include "uidoc/Element.h"

namespace psx::ui {

namespace {

constexpr const char* kShown = "shown";

}  // namespace

MenuPane::MenuPane(uidoc::Element* element, RowBuilder& builder) : Component(element) {
    if (element == nullptr) {
        return;
    }
    std::vector<uidoc::Element*> found;
    element->GetElementsByTagName(found, "select-button");
    for (uidoc::Element* row : found) {
        // A null binding still gives an inert row; only an existing binding that reports
        // unavailable removes the row.
        std::unique_ptr<RowBinding> binding = builder.bind_row(row);
        if (binding && !binding->available()) {
            row->SetProperty("display", "none");
            continue;
        }
        // The click handler holds the builder by reference, so the builder must outlive the pane.
        rows_.push_back(&adopt<MenuRow>(row, std::move(binding),
                                        [&builder](MenuRow& clicked) { builder.on_row_clicked(clicked); }));
    }
}

void MenuPane::update() {
    if (shown()) {
        Component::update();
    }
}

bool MenuPane::shown() const { return element_ != nullptr && element_->IsPseudoClassSet(kShown); }

void MenuPane::set_shown(bool on) {
    if (element_ != nullptr && shown() != on) {
        element_->SetPseudoClass(kShown, on);
    }
}

bool MenuPane::focus_first_row() {
    for (MenuRow* row : rows_) {
        if (row->focus()) {
            return true;
        }
    }
    return false;
}

MenuRow* MenuPane::row_containing(uidoc::Element* element) const {
    if (element == nullptr) {
        return nullptr;
    }
    for (MenuRow* row : rows_) {
        if (row->contains(element)) {
            return row;
        }
    }
    return nullptr;
}

}  // namespace psx::ui
