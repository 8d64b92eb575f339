// The setup renderer on SDL's software renderer: colours and coverage as
// the document layer hands them over, texture and geometry handles, and
// the clip.
#include <SDL3/SDL.h>
#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "setup_ui/SdlRmlRenderer.h"

namespace {

constexpr int kSize = 16;

class RendererTest : public ::testing::Test {
protected:
    RendererTest()
        : surface(SDL_CreateSurface(kSize, kSize, SDL_PIXELFORMAT_ARGB8888)),
          sdl(SDL_CreateSoftwareRenderer(surface)),
          renderer(std::make_unique<setup_ui::SdlRmlRenderer>(sdl)) {}
    ~RendererTest() override {
        renderer.reset();
        SDL_DestroyRenderer(sdl);
        SDL_DestroySurface(surface);
    }

    void clear(Uint8 level) {
        SDL_SetRenderClipRect(sdl, nullptr);
        SDL_SetRenderDrawColor(sdl, level, level, level, SDL_ALPHA_OPAQUE);
        SDL_RenderClear(sdl);
    }

    // Two triangles over the whole surface in one colour, premultiplied.
    uidoc::CompiledGeometryHandle square(uidoc::ColourbPremultiplied colour) {
        const float s = kSize;
        const std::array<uidoc::Vertex, 4> vertices = {
            {{{0, 0}, colour, {0, 0}}, {{s, 0}, colour, {1, 0}}, {{s, s}, colour, {1, 1}}, {{0, s}, colour, {0, 1}}}};
        const std::array<int, 6> indices = {0, 1, 2, 0, 2, 3};
        return renderer->CompileGeometry(vertices, indices);
    }

    std::array<Uint8, 3> pixel() {
        SDL_FlushRenderer(sdl);
        Uint8 r = 0;
        Uint8 g = 0;
        Uint8 b = 0;
        Uint8 a = 0;
        SDL_ReadSurfacePixel(surface, kSize / 2, kSize / 2, &r, &g, &b, &a);
        return {r, g, b};
    }

    SDL_Surface* surface;
    SDL_Renderer* sdl;
    std::unique_ptr<setup_ui::SdlRmlRenderer> renderer;
};

// Vertex colours arrive premultiplied: (255, 128, 0) at half coverage is
// full red and green (red clamped) drawn at half strength.
TEST_F(RendererTest, VertexColoursAreUnpremultipliedBeforeTheStraightBlend) {
    struct Case {
        uidoc::ColourbPremultiplied colour;
        Uint8 background;
        std::array<Uint8, 3> expected;
    };
    const Case cases[] = {
        {{255, 128, 0, 128}, 0, {128, 128, 0}},
        {{255, 128, 0, 128}, 255, {255, 255, 127}},
        {{0, 0, 0, 0}, 255, {255, 255, 255}},
        {{40, 80, 120, 255}, 0, {40, 80, 120}},
    };
    for (const Case& c : cases) {
        clear(c.background);
        renderer->RenderGeometry(square(c.colour), {}, 0);
        const std::array<Uint8, 3> got = pixel();
        for (int channel = 0; channel < 3; ++channel) {
            EXPECT_NEAR(got[channel], c.expected[channel], 1)
                << "channel " << channel << " of colour alpha " << int(c.colour.alpha);
        }
    }
}

// A glyph texel half covered, as the layer's font pages hold it: without
// dividing by coverage on upload, white over black would read 64.
TEST_F(RendererTest, AHalfCoveredWhiteTexelOverBlackReadsHalfWhite) {
    const std::vector<uidoc::byte> texel = {128, 128, 128, 128};
    const uidoc::TextureHandle texture = renderer->GenerateTexture(texel, {1, 1});
    ASSERT_NE(texture, 0u);
    clear(0);
    renderer->RenderGeometry(square({255, 255, 255, 255}), {}, texture);
    EXPECT_NEAR(pixel()[0], 128, 1);
}

TEST_F(RendererTest, HandlesThatWereNeverIssuedOrAreGoneDoNothing) {
    const std::vector<uidoc::byte> pixels(4 * 16, 255);
    EXPECT_EQ(renderer->GenerateTexture(pixels, {0, 16}), 0u);
    EXPECT_EQ(renderer->GenerateTexture(pixels, {16, -1}), 0u);
    uidoc::Vector2i dimensions{5, 5};
    EXPECT_EQ(renderer->LoadTexture(dimensions, "picture.png"), 0u);
    EXPECT_EQ(dimensions, (uidoc::Vector2i{0, 0}));

    const uidoc::TextureHandle texture = renderer->GenerateTexture(pixels, {4, 4});
    EXPECT_EQ(texture, 1u);
    renderer->ReleaseTexture(0);
    renderer->ReleaseTexture(texture);
    renderer->ReleaseTexture(texture);
    renderer->ReleaseTexture(7);
    EXPECT_EQ(renderer->GenerateTexture(pixels, {4, 4}), 2u) << "handles are never reused";

    clear(0);
    const uidoc::CompiledGeometryHandle white = square({255, 255, 255, 255});
    renderer->ReleaseGeometry(white);
    renderer->ReleaseGeometry(white);
    renderer->RenderGeometry(white, {}, 0);
    renderer->RenderGeometry(99, {}, 0);
    EXPECT_EQ(pixel(), (std::array<Uint8, 3>{0, 0, 0}));
    renderer->RenderGeometry(square({255, 255, 255, 255}), {}, texture);
    EXPECT_EQ(pixel(), (std::array<Uint8, 3>{255, 255, 255})) << "a released texture draws untextured";
}

// A clip enabled before any region is the empty one at the origin; a
// region whose corners are swapped clips everything too, although SDL on
// its own takes a negative size as no clip at all.
TEST_F(RendererTest, EmptyAndInvertedClipsDrawNothing) {
    const uidoc::CompiledGeometryHandle white = square({255, 255, 255, 255});
    clear(0);
    renderer->EnableScissorRegion(true);
    renderer->RenderGeometry(white, {}, 0);
    EXPECT_EQ(pixel(), (std::array<Uint8, 3>{0, 0, 0}));

    renderer->SetScissorRegion({{12, 12}, {4, 4}});
    renderer->RenderGeometry(white, {}, 0);
    EXPECT_EQ(pixel(), (std::array<Uint8, 3>{0, 0, 0}));

    renderer->SetScissorRegion({{4, 4}, {12, 12}});
    renderer->RenderGeometry(white, {}, 0);
    EXPECT_EQ(pixel(), (std::array<Uint8, 3>{255, 255, 255}));

    clear(0);
    renderer->SetScissorRegion({{0, 0}, {2, 2}});
    renderer->EnableScissorRegion(false);
    renderer->RenderGeometry(white, {3, 0}, 0);
    EXPECT_EQ(pixel(), (std::array<Uint8, 3>{255, 255, 255})) << "disabled: no clip";
}

}  // namespace
