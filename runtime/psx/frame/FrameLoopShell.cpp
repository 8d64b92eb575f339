/*
 * Runs one guest frame per call through the title's frame driver and checks that the presentation
 * fence moved by exactly one. prepareProduct must have run for the Core's host, because step stops
 * the process otherwise. step binds the Core's GTE, SPU, MDEC and XA sample pull the first time it
 * sees that Core, or whenever a different Core was bound last, and records it in `bound`.
 * forgetCore clears `bound` only when it names that Core, so the next step of any machine binds
 * again.
 */
#include "psx/frame/FrameLoopShell.h"

#include "keplin/fatal.h"
#include "psx/audio/SpuDevice.h"
#include "psx/audio/XaStream.h"
#include "psx/core/Core.h"
#include "psx/frame/FieldHost.h"
#include "psx/frame/FramePresenter.h"
#include "psx/game/FrameDriver.h"
#include "psx/hle/PlatformHle.h"
#include "psx/movie/MdecDevice.h"
#include "psx/present/display/DisplayPresenter.h"

namespace psx::frame {
namespace {

constinit const keplin::Channel kFrameLoop{"frame-loop"};

}  // namespace

psx::game::FrameDriver& FrameLoopShell::prepareProduct(Core& core) const {
    if (core.fieldHost == nullptr) {
        keplin::fatal(kFrameLoop, "product preparation has no bound Game");
    }
    FieldHost& host = *core.fieldHost;
    // The driver is fetched before the contract check, so a runtime without a driver stops the
    // process first. markProductPrepared runs only after both calls return.
    psx::game::FrameDriver& driver = host.requireFrameDriver();
    core.devices.platformHle->requireNativeFrameLoopContract();
    host.markProductPrepared();
    return driver;
}

void FrameLoopShell::bindRunningCore(Core& core) {
    core.gte.bind();
    // The SPU and the MDEC power on with the first binding of each machine's device.
    core.devices.spu->bind(core);
    core.devices.mdec->bind();
    core.devices.xaStream->bindSamplePull();
    bound = &core;
}

void FrameLoopShell::forgetCore(const Core& core) {
    if (bound == &core) {
        bound = nullptr;
    }
}

void FrameLoopShell::step(Core& core, std::uint32_t frame) {
    if (core.fieldHost == nullptr) {
        keplin::fatal(kFrameLoop, "frame step has no bound Game");
    }
    FieldHost& host = *core.fieldHost;
    if (!host.productPrepared()) {
        keplin::fatal(kFrameLoop,
                      "product frame step ran before FrameLoopShell::prepareProduct; title overrides may have "
                      "displaced the mandatory VSync trap");
    }
    const FramePresenter& presenter = *core.presentation.framePresenter;
    // The fence is read before binding and stepping, so the difference afterwards counts only the
    // presents this step made.
    const std::uint64_t before = presenter.fence();
    // Binding happens only when the stepped Core differs from the last one bound, for example
    // after forgetCore or when two machines take turns.
    if (bound != &core) {
        bindRunningCore(core);
    }
    host.requireFrameDriver().stepFrame(core, frame);
    core.devices.displayPresenter->captureFrame();
    const std::uint64_t advanced = presenter.fence() - before;
    // Zero presents and two presents both stop the process: a fence of 41 before and 43 after
    // gives `advanced` 2.
    if (advanced != 1) {
        keplin::fatal(kFrameLoop,
                      "FrameDriver violated the native frame contract at frame {}: presentation fence advanced {} "
                      "time(s), expected exactly 1",
                      frame, advanced);
    }
}

}  // namespace psx::frame
