/*
 * Draws documents into DrawnLayerTest's 1280x720 software renderer and checks pixels. The tests
 * cover premultiplied blending, scissor rectangles given in either corner order, whether the
 * form's text ink stays inside text-bearing boxes, and whether Shutdown releases each compiled
 * geometry and generated texture once. draw() runs Update before clearing and rendering, so layout
 * and style changes take effect in that frame.
 */
#include <SDL3_image/SDL_image.h>

#include <vector>

#include "layer.h"
#include "support/files.h"

namespace {

class Render : public DrawnLayerTest {
protected:
    Render() : DrawnLayerTest(1280, 720) {}

    void draw() {
        context->Update();
        renderer.Clear();
        context->Render();
    }
    // Writes a solid-colour PNG of the given size, giving the form's img elements a real file to
    // load.
    static void writePicture(const std::string& path, int width, int height) {
        SDL_Surface* surface = SDL_CreateSurface(width, height, SDL_PIXELFORMAT_ARGB8888);
        SDL_FillSurfaceRect(surface, nullptr, SDL_MapSurfaceRGBA(surface, 40, 90, 160, 255));
        ASSERT_TRUE(IMG_SavePNG(surface, path.c_str()));
        SDL_DestroySurface(surface);
    }
};

TEST_F(Render, HalfAlphaRedOverBlackIsPremultiplied) {
    loadBody("<div id=\"a\"/>", "div { display: block; width: 100px; height: 100px; background-color: #ff000080; }");
    draw();
    const SDL_Color pixel = renderer.Pixel(50, 50);
    // #ff000080 has alpha 128 of 255, so red blended over black comes out near 128 with no green
    // or blue. x = 150 lies outside the 100px box, so it stays black.
    EXPECT_NEAR(pixel.r, 128, 1);
    EXPECT_EQ(pixel.g, 0);
    EXPECT_EQ(pixel.b, 0);
    EXPECT_EQ(renderer.Pixel(150, 50).r, 0);
}

TEST_F(Render, AScissorWithItsCornersSwappedDrawsNothing) {
    // This test drives the renderer directly with a 100x100 white quad made of two triangles,
    // bypassing any document.
    const uidoc::Vertex white{{0, 0}, {255, 255, 255, 255}, {}};
    std::vector<uidoc::Vertex> quad(4, white);
    quad[1].position = {100, 0};
    quad[2].position = {100, 100};
    quad[3].position = {0, 100};
    const std::vector<int> indices{0, 1, 2, 0, 2, 3};
    const auto handle = renderer.CompileGeometry(quad, indices);
    renderer.EnableScissorRegion(true);
    // The first corner here lies to the right of the second, and x = 30 must stay black.
    renderer.SetScissorRegion({{50, 0}, {10, 100}});
    renderer.RenderGeometry(handle, {0, 0}, 0);
    EXPECT_EQ(renderer.Pixel(30, 50).r, 0);
    // With corners ordered, drawing is clipped to x 10–50, so x = 30 turns white while x = 70
    // stays black.
    renderer.SetScissorRegion({{10, 0}, {50, 100}});
    renderer.RenderGeometry(handle, {0, 0}, 0);
    EXPECT_EQ(renderer.Pixel(30, 50).r, 255);
    EXPECT_EQ(renderer.Pixel(70, 50).r, 0);
    renderer.EnableScissorRegion(false);
    renderer.ReleaseGeometry(handle);
}

TEST_F(Render, TheFormHasInkOnlyInsideItsTextBoxes) {
    testsupport::ScratchDirectory scratch("uidoc-form");
    // The pictures are written beside the document's URL, so the relative sources shot.png and
    // ref.png resolve into the scratch directory.
    writePicture(scratch / "shot.png", 320, 240);
    writePicture(scratch / "ref.png", 320, 240);
    uidoc::ElementDocument* document = load(uidoc_fixtures::formDocument(), scratch / "bug-report.rml");
    ASSERT_NE(document, nullptr);
    uidoc::Element* pictures = document->GetElementById("pictures");
    EXPECT_GT(pictures->GetBorderBox().Height(), 100);  // the pictures have their height from the images

    draw();
    // The frame is saved and reloaded to check the PNG writer's width. The baseline pixels,
    // however, are read from the renderer, not from the file.
    ASSERT_TRUE(renderer.SavePng(scratch / "form.png"));
    SDL_Surface* saved = IMG_Load((scratch / "form.png").c_str());
    ASSERT_NE(saved, nullptr);
    EXPECT_EQ(saved->w, 1280);
    std::vector<SDL_Color> with_text;
    for (int y = 0; y < 720; ++y) {
        for (int x = 0; x < 1280; ++x) {
            with_text.push_back(renderer.Pixel(x, y));
        }
    }
    SDL_DestroySurface(saved);

    // This walks the tree from the document and makes every element's text colour transparent. It
    // records the border box of each element with a text child and descends only into children
    // without text.
    std::vector<uidoc::Rectanglef> text_boxes;
    std::vector<uidoc::Element*> pending{document};
    while (!pending.empty()) {
        uidoc::Element* element = pending.back();
        pending.pop_back();
        element->SetProperty("color", "#00000000");
        for (int i = 0; i < element->GetNumChildren(); ++i) {
            uidoc::Element* child = element->GetChild(i);
            if (child->GetText() != nullptr) {
                text_boxes.push_back(element->GetBorderBox());
            } else {
                pending.push_back(child);
            }
        }
    }
    // After the redraw, any pixel whose colour changed was text ink. Each such pixel must lie
    // inside a recorded box grown by one pixel on every side.
    draw();
    int ink = 0;
    int stray = 0;
    for (int y = 0; y < 720; ++y) {
        for (int x = 0; x < 1280; ++x) {
            const SDL_Color a = with_text[static_cast<std::size_t>(y * 1280 + x)];
            const SDL_Color b = renderer.Pixel(x, y);
            if (a.r == b.r && a.g == b.g && a.b == b.b) {
                continue;
            }
            ++ink;
            const uidoc::Vector2f point{static_cast<float>(x), static_cast<float>(y)};
            const bool inside = std::any_of(text_boxes.begin(), text_boxes.end(), [&](const uidoc::Rectanglef& r) {
                return uidoc::Rectanglef{{r.Left() - 1, r.Top() - 1}, {r.Right() + 1, r.Bottom() + 1}}.Contains(point);
            });
            stray += inside ? 0 : 1;
        }
    }
    EXPECT_GT(ink, 1000);
    EXPECT_EQ(stray, 0);
}

TEST_F(Render, ShutdownReleasesEveryHandleOnce) {
    uidoc::ElementDocument* document = load(uidoc_fixtures::formDocument());
    draw();
    // Two elements get new contents between frames, so the handle counts cover more than one
    // frame's geometry.
    document->GetElementById("error")->SetInnerRML("the draft could not be saved");
    document->GetElementById("hint")->SetInnerRML("changed");
    draw();
    draw();
    EXPECT_GT(renderer.geometry_draws, 0);
    uidoc::Shutdown();
    // After Shutdown, each released map must hold as many handles as were compiled or generated,
    // with each handle released exactly once.
    EXPECT_EQ(uidoc::GetRenderInterface(), nullptr) << "the interface is its installer's, maybe gone after Shutdown";
    EXPECT_EQ(static_cast<int>(renderer.geometry_released.size()), renderer.geometry_compiled);
    for (const auto& [handle, count] : renderer.geometry_released) {
        EXPECT_EQ(count, 1) << "geometry " << handle;
    }
    EXPECT_EQ(static_cast<int>(renderer.texture_released.size()), renderer.textures_generated);
    for (const auto& [handle, count] : renderer.texture_released) {
        EXPECT_EQ(count, 1) << "texture " << handle;
    }
}

}  // namespace
