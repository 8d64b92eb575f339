/*
 * Draws the UI layer's geometry through an SDL renderer. Vertex colours and generated texels
 * arrive premultiplied and are divided back to straight alpha before use, because both draw with
 * SDL_BLENDMODE_BLEND, which multiplies by alpha itself. Compiled geometry sits in a map under an
 * increasing handle and is copied and translated at each draw. Textures sit in a vector where the
 * handle is the index plus one, so 0 means no texture. Scissor state is kept here and pushed to
 * SDL's clip rectangle.
 */
#include "setup_ui/SdlRmlRenderer.h"

#include <algorithm>

namespace setup_ui {

namespace {

constexpr float kChannelMax = 255.0f;
constexpr int kBytesPerTexel = 4;

SDL_FColor straightColour(uidoc::ColourbPremultiplied colour) {
    if (colour.alpha == 0) {
        // Zero alpha returns transparent black and avoids dividing by zero.
        return {0, 0, 0, 0};
    }
    const float alpha = colour.alpha / kChannelMax;
    // Red 64 at alpha 128 gives 64/255/0.502, about 0.5. The min caps a channel that was larger
    // than its alpha at 1.
    const auto channel = [&](std::uint8_t value) { return std::min(value / kChannelMax / alpha, 1.0f); };
    return {channel(colour.red), channel(colour.green), channel(colour.blue), alpha};
}

// A premultiplied RGBA picture with its colours divided by coverage again;
// a texel the layer left fully transparent stays black.
std::vector<uidoc::byte> straightTexels(uidoc::Span<const uidoc::byte> premultiplied) {
    std::vector<uidoc::byte> straight(premultiplied.begin(), premultiplied.end());
    // A trailing partial texel, if any, is left as copied.
    for (std::size_t i = 0; i + 3 < straight.size(); i += kBytesPerTexel) {
        const unsigned alpha = straight[i + 3];
        for (std::size_t c = 0; c < 3; ++c) {
            // Adding alpha/2 rounds to nearest: 64 at alpha 128 gives (16320 + 64) / 128 = 128. A
            // channel above its alpha is capped at 255 below.
            const unsigned value = alpha == 0 ? 0 : (straight[i + c] * 255u + alpha / 2) / alpha;
            straight[i + c] = static_cast<uidoc::byte>(std::min(value, 255u));
        }
    }
    return straight;
}

}  // namespace

SdlRmlRenderer::SdlRmlRenderer(SDL_Renderer* renderer) : renderer_(renderer) {
    // Untextured geometry takes the renderer's draw blend, which starts as none.
    if (renderer_ != nullptr) {
        SDL_SetRenderDrawBlendMode(renderer_, SDL_BLENDMODE_BLEND);
    }
}

SdlRmlRenderer::~SdlRmlRenderer() {
    for (SDL_Texture* texture : textures_) {
        if (texture != nullptr) {
            SDL_DestroyTexture(texture);
        }
    }
}

uidoc::CompiledGeometryHandle SdlRmlRenderer::CompileGeometry(uidoc::Span<const uidoc::Vertex> vertices,
                                                              uidoc::Span<const int> indices) {
    Geometry geometry;
    geometry.vertices.reserve(vertices.size());
    for (const uidoc::Vertex& vertex : vertices) {
        geometry.vertices.push_back({{vertex.position.x, vertex.position.y},
                                     straightColour(vertex.colour),
                                     {vertex.tex_coord.x, vertex.tex_coord.y}});
    }
    geometry.indices.assign(indices.begin(), indices.end());
    // The counter only increases, so released handles are never reused.
    const uidoc::CompiledGeometryHandle handle = nextGeometry_++;
    geometry_.emplace(handle, std::move(geometry));
    return handle;
}

void SdlRmlRenderer::RenderGeometry(uidoc::CompiledGeometryHandle handle, uidoc::Vector2f translation,
                                    uidoc::TextureHandle texture) {
    const auto found = geometry_.find(handle);
    if (found == geometry_.end() || found->second.indices.empty() || renderer_ == nullptr) {
        return;
    }
    const Geometry& geometry = found->second;
    // moved_ is a member scratch buffer whose capacity carries over between draws; the compiled
    // vertices stay untranslated.
    moved_.assign(geometry.vertices.begin(), geometry.vertices.end());
    for (SDL_Vertex& vertex : moved_) {
        vertex.position.x += translation.x;
        vertex.position.y += translation.y;
    }
    // Handle 0 or a released texture resolves to null, which draws untextured.
    SDL_RenderGeometry(renderer_, this->texture(texture), moved_.data(), static_cast<int>(moved_.size()),
                       geometry.indices.data(), static_cast<int>(geometry.indices.size()));
}

void SdlRmlRenderer::ReleaseGeometry(uidoc::CompiledGeometryHandle handle) { geometry_.erase(handle); }

uidoc::TextureHandle SdlRmlRenderer::LoadTexture(uidoc::Vector2i& dimensions, const std::string&) {
    // File textures are never loaded; a zero size and handle 0 are reported for every path.
    dimensions = {0, 0};
    return 0;
}

uidoc::TextureHandle SdlRmlRenderer::GenerateTexture(uidoc::Span<const uidoc::byte> source,
                                                     uidoc::Vector2i dimensions) {
    const auto bytes = static_cast<std::size_t>(dimensions.x) * static_cast<std::size_t>(dimensions.y) * kBytesPerTexel;
    // The source must hold at least width × height × 4 bytes, and first(bytes) drops any extra.
    if (dimensions.x <= 0 || dimensions.y <= 0 || renderer_ == nullptr || source.size() < bytes) {
        return 0;
    }
    SDL_Texture* texture =
        SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ABGR8888, SDL_TEXTUREACCESS_STATIC, dimensions.x, dimensions.y);
    if (texture == nullptr) {
        return 0;
    }
    const std::vector<uidoc::byte> straight = straightTexels(source.first(bytes));
    SDL_UpdateTexture(texture, nullptr, straight.data(), dimensions.x * kBytesPerTexel);
    SDL_SetTextureBlendMode(texture, SDL_BLENDMODE_BLEND);
    SDL_SetTextureScaleMode(texture, SDL_SCALEMODE_LINEAR);
    textures_.push_back(texture);
    // The handle is the new size, so the first texture gets 1 and index = handle - 1.
    return textures_.size();
}

void SdlRmlRenderer::ReleaseTexture(uidoc::TextureHandle handle) {
    // A released slot becomes null and is never refilled, so releasing twice or releasing 0 does
    // nothing.
    if (handle == 0 || handle > textures_.size() || textures_[handle - 1] == nullptr) {
        return;
    }
    SDL_DestroyTexture(textures_[handle - 1]);
    textures_[handle - 1] = nullptr;
}

SDL_Texture* SdlRmlRenderer::texture(uidoc::TextureHandle handle) const {
    return handle == 0 || handle > textures_.size() ? nullptr : textures_[handle - 1];
}

void SdlRmlRenderer::EnableScissorRegion(bool enable) {
    // Enabling or disabling takes effect at once, using the last stored region.
    scissor_ = enable;
    applyScissor();
}

void SdlRmlRenderer::SetScissorRegion(uidoc::Rectanglei region) {
    region_ = region;
    // While disabled, the region is only stored and is applied on the next enable.
    if (scissor_) {
        applyScissor();
    }
}

void SdlRmlRenderer::applyScissor() {
    if (renderer_ == nullptr) {
        return;
    }
    if (!scissor_) {
        SDL_SetRenderClipRect(renderer_, nullptr);
        return;
    }
    // SDL reads a negative size as no clip at all; an inverted region clips everything.
    const SDL_Rect clip{region_.Left(), region_.Top(), std::max(0, region_.Width()), std::max(0, region_.Height())};
    SDL_SetRenderClipRect(renderer_, &clip);
}

}  // namespace setup_ui
