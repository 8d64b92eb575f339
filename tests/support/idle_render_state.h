/*
 * Meets PresentRenderState with methods that do nothing, so a machine can present frames without a
 * window.
 */
#pragma once

#include "psx/present/display/PresentRenderState.h"

namespace testsupport {

// Builds no picture, for a machine run without a window.
struct IdleRenderState final : psx::present::PresentRenderState {
    void buildDisplay(psx::gpu::VramRect, psx::present::ScanoutWindow, const psx::present::DisplayRecords&) override {}
    void buildImage(const unsigned char*, psx::present::PixelSize, float) override {}
    void repaint() override {}
    void preseqCapture() override {}
    void show() override {}
    // Both screenshot calls report success without writing anything.
    bool shot(const char*, std::string&) override { return true; }
    bool presentShot(const char*, std::string&) override { return true; }
};

}  // namespace testsupport
