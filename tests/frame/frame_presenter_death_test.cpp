/*
 * FramePresenter::commit aborts with the same message for a null Core pointer and for a bare core
 * from makeCore, which has no Game.
 */
#include <gtest/gtest.h>

#include "psx/frame/FramePresenter.h"
#include "support/null_runtime.h"

namespace {

TEST(FramePresenterDeathTest, CommitWithoutAMachineAborts) {
    psx::frame::FramePresenter presenter;
    EXPECT_DEATH(presenter.commit(nullptr, 1), "FramePresenter::commit requires a bound Core/Game");
    const std::unique_ptr<Core> core = testsupport::makeCore();
    EXPECT_DEATH(presenter.commit(core.get(), 1), "FramePresenter::commit requires a bound Core/Game");
}

}  // namespace
