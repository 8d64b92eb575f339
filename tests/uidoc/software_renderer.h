#pragma once

#include <SDL3/SDL.h>

#include <map>
#include <string>
#include <vector>

#include "uidoc/RenderInterface.h"

// The layer drawn by SDL's software renderer into a surface (no window),
// blending premultiplied colours, and counting every handle it gives out
// and takes back.
class SoftwareRenderer : public uidoc::RenderInterface {
public:
    SoftwareRenderer(int width, int height);
    ~SoftwareRenderer() override;

    uidoc::CompiledGeometryHandle CompileGeometry(uidoc::Span<const uidoc::Vertex> vertices,
                                                  uidoc::Span<const int> indices) override;
    void RenderGeometry(uidoc::CompiledGeometryHandle geometry, uidoc::Vector2f translation,
                        uidoc::TextureHandle texture) override;
    void ReleaseGeometry(uidoc::CompiledGeometryHandle geometry) override;
    uidoc::TextureHandle LoadTexture(uidoc::Vector2i& dimensions, const std::string& source) override;
    uidoc::TextureHandle GenerateTexture(uidoc::Span<const uidoc::byte> source, uidoc::Vector2i dimensions) override;
    void ReleaseTexture(uidoc::TextureHandle texture) override;
    void EnableScissorRegion(bool enable) override;
    void SetScissorRegion(uidoc::Rectanglei region) override;

    void Clear();
    // The surface's pixel as red, green, blue.
    SDL_Color Pixel(int x, int y);
    bool SavePng(const std::string& path);

    // Handles given out and how often each came back.
    std::map<uintptr_t, int> geometry_released;
    std::map<uintptr_t, int> texture_released;
    int textures_generated = 0;
    int geometry_compiled = 0;
    int geometry_draws = 0;

private:
    struct Geometry {
        std::vector<SDL_Vertex> vertices;
        std::vector<int> indices;
    };
    uidoc::TextureHandle add(SDL_Texture* texture);
    void applyClip();

    SDL_Surface* surface_ = nullptr;
    SDL_Renderer* renderer_ = nullptr;
    std::map<uintptr_t, Geometry> geometry_;
    std::map<uintptr_t, SDL_Texture*> textures_;
    uintptr_t next_geometry_ = 1;
    uintptr_t next_texture_ = 1;
    bool scissor_ = false;
    uidoc::Rectanglei region_;
};
