/*
 * Wraps SPIR-V word arrays built into the binary as ShaderCode values that carry the sampler,
 * uniform buffer and storage buffer counts of each shader. makeShader turns one into an SDL GPU
 * shader for a given stage and ends the process when SDL refuses. The counts must agree with the
 * bindings the shader declares, because they are passed to SDL unchanged as the shader's resource
 * layout.
 */
#include "psx/render/ShaderCode.h"

#include <cstdint>

#include "psx/render/SetupFailure.h"

// The SPIR-V blobs the build compiles from shaders/.
#include "shaders/fullscreen.vert.h"
#include "shaders/image.frag.h"
#include "shaders/pane.frag.h"
#include "shaders/pane.vert.h"
#include "shaders/present.frag.h"
#include "shaders/record.frag.h"
#include "shaders/record.vert.h"
#include "shaders/record_depth.frag.h"
#include "shaders/record_depth_back.frag.h"
#include "shaders/rml.frag.h"
#include "shaders/rml.vert.h"

namespace psx::render {
namespace {

// Words is deduced from the array reference, so sizeof gives the byte size: a blob of 1000 words
// gives a codeSize of 4000. The counts follow in the order samplers, uniform buffers, storage
// buffers.
template <std::size_t Words>
constexpr ShaderCode embedded(const std::uint32_t (&blob)[Words], std::uint32_t samplers, std::uint32_t uniformBuffers,
                              std::uint32_t storageBuffers) {
    return ShaderCode{.code = blob,
                      .codeSize = static_cast<std::uint32_t>(sizeof(blob)),
                      .samplers = samplers,
                      .uniformBuffers = uniformBuffers,
                      .storageBuffers = storageBuffers};
}

}  // namespace

// Takes no resources at all.
const ShaderCode kFullscreenVertex = embedded(spv_g_fullscreen_vert, 0, 0, 0);
const ShaderCode kPresentFragment = embedded(spv_g_present_frag, 1, 1, 0);
const ShaderCode kImageFragment = embedded(spv_g_image_frag, 1, 1, 0);
const ShaderCode kPaneVertex = embedded(spv_g_pane_vert, 0, 1, 0);
const ShaderCode kPaneFragment = embedded(spv_g_pane_frag, 1, 1, 0);
const ShaderCode kRecordVertex = embedded(spv_g_record_vert, 0, 1, 1);
// Five samplers, one uniform buffer and three storage buffers; the two depth variants below
// declare the same counts.
const ShaderCode kRecordFragment = embedded(spv_g_record_frag, 5, 1, 3);
const ShaderCode kRecordDepthFragment = embedded(spv_g_record_depth_frag, 5, 1, 3);
const ShaderCode kRecordDepthBackFragment = embedded(spv_g_record_depth_back_frag, 5, 1, 3);
const ShaderCode kRmlVertex = embedded(spv_g_rml_vert, 0, 1, 0);
// One sampler and no uniform buffer, unlike the other fragment shaders here.
const ShaderCode kRmlFragment = embedded(spv_g_rml_frag, 1, 0, 0);

SDL_GPUShader* makeShader(SDL_GPUDevice* device, const ShaderCode& shader, SDL_GPUShaderStage stage) {
    // Only SPIR-V with a "main" entry point and no storage textures is described, so the device
    // must accept the SPIR-V format.
    const SDL_GPUShaderCreateInfo info{.code_size = shader.codeSize,
                                       .code = reinterpret_cast<const Uint8*>(shader.code),
                                       .entrypoint = "main",
                                       .format = SDL_GPU_SHADERFORMAT_SPIRV,
                                       .stage = stage,
                                       .num_samplers = shader.samplers,
                                       .num_storage_textures = 0,
                                       .num_storage_buffers = shader.storageBuffers,
                                       .num_uniform_buffers = shader.uniformBuffers,
                                       .props = 0};
    // Callers never receive null, since a failure exits through failSetup.
    SDL_GPUShader* made = SDL_CreateGPUShader(device, &info);
    if (made == nullptr) {
        failSetup("SDL_CreateGPUShader");
    }
    return made;
}

}  // namespace psx::render
