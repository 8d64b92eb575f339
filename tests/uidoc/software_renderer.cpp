/*
 * Implements the uidoc render interface on SDL's software renderer, drawing into an offscreen
 * ARGB8888 surface that tests can sample with Pixel or write out with SavePng. Compiled geometry
 * and textures live in maps keyed by handles counted up from 1, so a failed load or generate can
 * return 0 without clashing with a real handle. RenderGeometry looks up both handles, shifts a
 * copy of the vertices by the translation and hands them to SDL. Textures are stored premultiplied
 * and blended as premultiplied. The scissor flag and region are kept in two fields and pushed to
 * SDL's clip rectangle whenever either changes.
 */
#include "software_renderer.h"

#include <SDL3_image/SDL_image.h>

#include <algorithm>

// The surface must exist before the renderer that draws into it; Clear then fills it with opaque
// black, so every test starts from the same image.
SoftwareRenderer::SoftwareRenderer(int width, int height) {
    surface_ = SDL_CreateSurface(width, height, SDL_PIXELFORMAT_ARGB8888);
    renderer_ = SDL_CreateSoftwareRenderer(surface_);
    SDL_SetRenderDrawBlendMode(renderer_, SDL_BLENDMODE_BLEND_PREMULTIPLIED);
    Clear();
}

// Textures still held are destroyed before the renderer that created them, and the renderer before
// the surface it draws into.
SoftwareRenderer::~SoftwareRenderer() {
    for (const auto& [handle, texture] : textures_) {
        SDL_DestroyTexture(texture);
    }
    SDL_DestroyRenderer(renderer_);
    SDL_DestroySurface(surface_);
}

void SoftwareRenderer::Clear() {
    // The clip is removed so the clear covers the whole surface even while a scissor is on.
    // scissor_ and region_ are left alone, so the next EnableScissorRegion or SetScissorRegion
    // brings the clip back.
    SDL_SetRenderClipRect(renderer_, nullptr);
    SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
    SDL_RenderClear(renderer_);
}

SDL_Color SoftwareRenderer::Pixel(int x, int y) {
    // Draws may still be queued, so flushing makes the surface hold them before the read. The
    // channels start at 0, so a failed read returns all zeros.
    SDL_FlushRenderer(renderer_);
    Uint8 r = 0;
    Uint8 g = 0;
    Uint8 b = 0;
    Uint8 a = 0;
    SDL_ReadSurfacePixel(surface_, x, y, &r, &g, &b, &a);
    return {r, g, b, a};
}

bool SoftwareRenderer::SavePng(const std::string& path) {
    // Same flush as in Pixel: without it the PNG could miss the most recent draws.
    SDL_FlushRenderer(renderer_);
    return IMG_SavePNG(surface_, path.c_str());
}

uidoc::CompiledGeometryHandle SoftwareRenderer::CompileGeometry(uidoc::Span<const uidoc::Vertex> vertices,
                                                                uidoc::Span<const int> indices) {
    // Colours go from 0–255 bytes to SDL's 0–1 floats, e.g. 128 becomes about 0.502. Indices are
    // copied unchanged and are not checked against the vertex count.
    Geometry geometry;
    for (const uidoc::Vertex& v : vertices) {
        geometry.vertices.push_back(
            {{v.position.x, v.position.y},
             {v.colour.red / 255.0f, v.colour.green / 255.0f, v.colour.blue / 255.0f, v.colour.alpha / 255.0f},
             {v.tex_coord.x, v.tex_coord.y}});
    }
    geometry.indices.assign(indices.begin(), indices.end());
    // The counter only rises, so a released handle is never handed out again while the renderer
    // lives.
    geometry_.emplace(next_geometry_, std::move(geometry));
    ++geometry_compiled;
    // The post-increment returns the handle just stored and moves the counter on for the next
    // call.
    return next_geometry_++;
}

void SoftwareRenderer::RenderGeometry(uidoc::CompiledGeometryHandle handle, uidoc::Vector2f translation,
                                      uidoc::TextureHandle texture) {
    // An unknown or already released handle draws nothing and is not counted in geometry_draws.
    const auto found = geometry_.find(handle);
    if (found == geometry_.end()) {
        return;
    }
    // A copy is translated, so the compiled vertices stay untranslated for the next draw with a
    // different offset.
    std::vector<SDL_Vertex> moved = found->second.vertices;
    for (SDL_Vertex& v : moved) {
        v.position.x += translation.x;
        v.position.y += translation.y;
    }
    // A texture handle not in the map, including 0 from a failed load, draws the geometry
    // untextured.
    const auto sdl_texture = textures_.find(texture);
    SDL_RenderGeometry(renderer_, sdl_texture == textures_.end() ? nullptr : sdl_texture->second, moved.data(),
                       static_cast<int>(moved.size()), found->second.indices.data(),
                       static_cast<int>(found->second.indices.size()));
    ++geometry_draws;
}

void SoftwareRenderer::ReleaseGeometry(uidoc::CompiledGeometryHandle handle) {
    // Every release is counted, including those of unknown or already released handles, so tests
    // can see double releases. Erasing an absent key is a no-op.
    ++geometry_released[handle];
    geometry_.erase(handle);
}

uidoc::TextureHandle SoftwareRenderer::add(SDL_Texture* texture) {
    // Every texture reaching here holds premultiplied pixels, so it is blended as premultiplied.
    SDL_SetTextureBlendMode(texture, SDL_BLENDMODE_BLEND_PREMULTIPLIED);
    textures_.emplace(next_texture_, texture);
    ++textures_generated;
    return next_texture_++;
}

uidoc::TextureHandle SoftwareRenderer::LoadTexture(uidoc::Vector2i& dimensions, const std::string& source) {
    // Zeroed first, so each failure path below reports 0×0 together with handle 0.
    dimensions = {};
    SDL_Surface* loaded = IMG_Load(source.c_str());
    if (loaded == nullptr) {
        return 0;
    }
    // The loop below reads the fourth byte of each pixel as alpha and the first three as colour.
    SDL_Surface* rgba = SDL_ConvertSurface(loaded, SDL_PIXELFORMAT_ABGR8888);
    SDL_DestroySurface(loaded);
    if (rgba == nullptr) {
        return 0;
    }
    // Packed at exactly width*4 bytes per row, unlike the surface, whose rows are pitch bytes
    // apart and may carry padding.
    std::vector<uidoc::byte> pixels(static_cast<std::size_t>(rgba->w * rgba->h * 4));
    for (int y = 0; y < rgba->h; ++y) {
        const auto* row = static_cast<const uidoc::byte*>(rgba->pixels) + y * rgba->pitch;
        for (int x = 0; x < rgba->w * 4; x += 4) {
            uidoc::byte* out = &pixels[static_cast<std::size_t>((y * rgba->w) * 4 + x)];
            for (int c = 0; c < 3; ++c) {
                // Premultiplies each colour channel by alpha with integer division, e.g. a channel
                // of 200 at alpha 128 gives 200*128/255 = 100.
                out[c] = static_cast<uidoc::byte>(row[x + c] * row[x + 3] / 255);
            }
            out[3] = row[x + 3];
        }
    }
    dimensions = {rgba->w, rgba->h};
    SDL_DestroySurface(rgba);
    return GenerateTexture(pixels, dimensions);
}

uidoc::TextureHandle SoftwareRenderer::GenerateTexture(uidoc::Span<const uidoc::byte> source,
                                                       uidoc::Vector2i dimensions) {
    // A zero or negative size makes no texture and returns handle 0.
    if (dimensions.x <= 0 || dimensions.y <= 0) {
        return 0;
    }
    SDL_Texture* texture =
        SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ABGR8888, SDL_TEXTUREACCESS_STATIC, dimensions.x, dimensions.y);
    // The row pitch is width*4 because the source rows are packed, as LoadTexture builds them.
    SDL_UpdateTexture(texture, nullptr, source.data(), dimensions.x * 4);
    return add(texture);
}

void SoftwareRenderer::ReleaseTexture(uidoc::TextureHandle handle) {
    // Counted before the lookup, so releasing an unknown handle is still recorded.
    ++texture_released[handle];
    const auto found = textures_.find(handle);
    if (found != textures_.end()) {
        SDL_DestroyTexture(found->second);
        textures_.erase(found);
    }
}

void SoftwareRenderer::applyClip() {
    // With the scissor off, the clip is removed whatever region_ holds.
    if (!scissor_) {
        SDL_SetRenderClipRect(renderer_, nullptr);
        return;
    }
    // SDL takes a clip of negative size as no clip at all.
    const SDL_Rect rect{region_.Left(), region_.Top(), std::max(0, region_.Width()), std::max(0, region_.Height())};
    SDL_SetRenderClipRect(renderer_, &rect);
}

void SoftwareRenderer::EnableScissorRegion(bool enable) {
    scissor_ = enable;
    applyClip();
}

void SoftwareRenderer::SetScissorRegion(uidoc::Rectanglei region) {
    // The region is stored even while the scissor is off, so a later EnableScissorRegion(true)
    // clips to the latest region.
    region_ = region;
    applyClip();
}
