#pragma once

#include <gmock/gmock.h>

#include <vector>

#include "uidoc/ElementDocument.h"

namespace uidoc_fixtures {

// Where the bug-report form's parts land in a 1280x720 context at one
// pixel per dp: the panel inset 3%, two pictures side by side, the text
// area 7.5 lines high, the buttons at the right end of the actions row.
inline void expectFormLayout(uidoc::ElementDocument* document) {
    using testing::FloatNear;
    const uidoc::Rectanglef panel = document->GetElementById("panel")->GetBorderBox();
    EXPECT_THAT(panel.Left(), FloatNear(38.4f, 0.01f));
    EXPECT_THAT(panel.Top(), FloatNear(21.6f, 0.01f));
    EXPECT_THAT(panel.Width(), FloatNear(1203.2f, 0.01f));
    EXPECT_THAT(panel.Height(), FloatNear(676.8f, 0.01f));

    std::vector<uidoc::Element*> pictures;
    document->GetElementById("pictures")->GetElementsByTagName(pictures, "span");
    ASSERT_EQ(pictures.size(), 2u);
    const uidoc::Rectanglef first = pictures[0]->GetParentNode()->GetBorderBox();
    const uidoc::Rectanglef second = pictures[1]->GetParentNode()->GetBorderBox();
    EXPECT_EQ(first.Top(), second.Top());
    const float row = document->GetElementById("pictures")->GetBorderBox().Width();
    EXPECT_THAT(first.Width(), FloatNear(row * 0.49f, 0.01f));
    EXPECT_THAT(second.Right(), FloatNear(first.Left() + row, 0.01f));  // space-between

    EXPECT_THAT(document->GetElementById("description")->GetBorderBox().Height(), FloatNear(120, 0.001f));
    const uidoc::Rectanglef summary = document->GetElementById("summary")->GetBorderBox();
    EXPECT_THAT(summary.Width(), FloatNear(1203.2f - 2 - 40, 0.01f));

    const uidoc::Rectanglef actions = document->GetElementById("actions")->GetBorderBox();
    const uidoc::Rectanglef save = document->GetElementById("save")->GetBorderBox();
    const uidoc::Rectanglef cancel = document->GetElementById("cancel")->GetBorderBox();
    const uidoc::Rectanglef hint = document->GetElementById("hint")->GetBorderBox();
    EXPECT_THAT(save.Right(), FloatNear(actions.Right(), 0.01f));
    EXPECT_LT(cancel.Right(), save.Left());
    EXPECT_LT(hint.Right(), cancel.Left());
}

}  // namespace uidoc_fixtures
