#pragma once

#include <SDL3/SDL.h>

#include <string>
#include <unordered_map>
#include <vector>

#include "uidoc/RenderInterface.h"

namespace setup_ui {

// Draws the setup screen's documents with an SDL 2D renderer, so the screen
// runs wherever SDL offers one, the software renderer of a surface
// included. Only what a flat screen needs: coloured and textured triangles
// and a rectangular clip. Main thread only.
//
// The layer hands over premultiplied colours, but SDL's blend of geometry
// is the straight one (a premultiplied blend mode does not reach vertex
// colours on every renderer): vertex colours and texels are therefore
// un-premultiplied here, so that both composite as the layer meant.
class SdlRmlRenderer : public uidoc::RenderInterface {
public:
    // The renderer is the caller's and must outlive this object, which
    // destroys its textures with it.
    explicit SdlRmlRenderer(SDL_Renderer* renderer);
    ~SdlRmlRenderer() override;
    SdlRmlRenderer(const SdlRmlRenderer&) = delete;
    SdlRmlRenderer& operator=(const SdlRmlRenderer&) = delete;

    uidoc::CompiledGeometryHandle CompileGeometry(uidoc::Span<const uidoc::Vertex> vertices,
                                                  uidoc::Span<const int> indices) override;
    void RenderGeometry(uidoc::CompiledGeometryHandle geometry, uidoc::Vector2f translation,
                        uidoc::TextureHandle texture) override;
    void ReleaseGeometry(uidoc::CompiledGeometryHandle geometry) override;
    // Image files are not part of the setup screen: always 0 by 0 and no texture.
    uidoc::TextureHandle LoadTexture(uidoc::Vector2i& dimensions, const std::string& source) override;
    uidoc::TextureHandle GenerateTexture(uidoc::Span<const uidoc::byte> source, uidoc::Vector2i dimensions) override;
    void ReleaseTexture(uidoc::TextureHandle texture) override;
    void EnableScissorRegion(bool enable) override;
    void SetScissorRegion(uidoc::Rectanglei region) override;

private:
    struct Geometry {
        std::vector<SDL_Vertex> vertices;
        std::vector<int> indices;
    };

    SDL_Texture* texture(uidoc::TextureHandle handle) const;
    void applyScissor();

    SDL_Renderer* renderer_;
    std::unordered_map<uidoc::CompiledGeometryHandle, Geometry> geometry_;
    // A texture's handle is its index plus one; a released slot stays null.
    std::vector<SDL_Texture*> textures_;
    uidoc::CompiledGeometryHandle nextGeometry_ = 1;
    bool scissor_ = false;
    uidoc::Rectanglei region_;
    std::vector<SDL_Vertex> moved_;  // reused for every draw's translated vertices
};

}  // namespace setup_ui
