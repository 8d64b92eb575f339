#pragma once

// The process objects a host lends each title session it runs: settings,
// render device, host input, quit flag and run budget, with the services
// that point at them. Tests and benches that drive a session without the
// product host hold one of these.

#include "psx/config/config.h"
#include "psx/host/RunBudget.h"
#include "psx/host/SessionServices.h"
#include "psx/input/HostInput.h"
#include "psx/render/RenderDevice.h"

namespace testsupport {

struct ProcessObjects {
    ProcessObjects() = default;
    ProcessObjects(const ProcessObjects&) = delete;
    ProcessObjects& operator=(const ProcessObjects&) = delete;

    psx::config::Config config;
    psx::render::RenderDevice device;
    psx::input::HostInput input;
    bool quit = false;
    psx::host::RunBudget budget;
    psx::host::SessionServices services{.config = &config,
                                        .device = &device,
                                        .input = &input,
                                        .quitRequested = &quit,
                                        .budget = &budget,
                                        .shell = {},
                                        .applyConfiguredState = false};
};

}  // namespace testsupport
