#pragma once

#include <SDL3/SDL_gpu.h>

#include <cstdint>

namespace psx::render {

// One SPIR-V 1.0 shader embedded at build time (entry point "main") with the
// resource counts SDL needs to bind it.
struct ShaderCode {
    const std::uint32_t* code = nullptr;
    std::uint32_t codeSize = 0;  // bytes
    std::uint32_t samplers = 0;
    std::uint32_t uniformBuffers = 0;
    std::uint32_t storageBuffers = 0;
};

// One triangle covering the target, `v_uv` running 0..1 over it.
extern const ShaderCode kFullscreenVertex;
// The displayed VRAM area into the present image, in the display's format.
extern const ShaderCode kPresentFragment;
// A region of an image, faded.
extern const ShaderCode kImageFragment;
// A parallelogram given in pixels.
extern const ShaderCode kPaneVertex;
// A pane's picture, tinted, greyed and cut along its seams.
extern const ShaderCode kPaneFragment;
// The record renderer's quads, given in target pixels.
extern const ShaderCode kRecordVertex;
// One record plane pixel decided as the console's GPU decides it.
extern const ShaderCode kRecordFragment;
// As kRecordFragment, also writing the depth of the op's depth record.
extern const ShaderCode kRecordDepthFragment;
// As kRecordDepthFragment, at the depth behind a model's back faces.
extern const ShaderCode kRecordDepthBackFragment;
// The overlay's vertices in pixels, translated.
extern const ShaderCode kRmlVertex;
// The overlay's texture times its premultiplied vertex colour.
extern const ShaderCode kRmlFragment;

// An SDL shader of the code for the stage; exits with status 2 when SDL
// refuses it.
SDL_GPUShader* makeShader(SDL_GPUDevice* device, const ShaderCode& shader, SDL_GPUShaderStage stage);

}  // namespace psx::render
