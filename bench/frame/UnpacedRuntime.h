#pragma once

#include <optional>

#include "psx/present/replay/InBetweenSource.h"
#include "support/null_runtime.h"

namespace bench {

// Advances emulated time as the default pacing does, but never asks for a
// sleep; in-betweens come from `replay` when one is set.
struct UnpacedRuntime final : testsupport::NullRuntime {
    std::optional<double> presentDeadline(Core& core, psx::frame::FieldCadence cadence) override {
        GameRuntime::presentDeadline(core, cadence);
        return std::nullopt;
    }
    psx::present::InBetweenSource* replayFrame(Core&) override { return replay; }
    psx::present::InBetweenSource* replay = nullptr;
};

}  // namespace bench
